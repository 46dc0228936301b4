// ApplicationsFixture: applications folders, a MIME cache and a group list in a temporary folder, named by the
// plug-in's settings.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class ApplicationsFixture
{
public:
    // folderCount folders under a temporary root; lastFolder, when given, replaces the last one.
    explicit ApplicationsFixture(int folderCount = 2, const QString& lastFolder = QString());

    QString folder(int index) const { return m_folders.at(index); }
    QStringList folders() const { return m_folders; }
    // In the first folder; only what the test writes there.
    QString mimeInfoCachePath() const;
    QString groupListPath() const;

    // Loads settings naming these paths; call before the index singleton is made.
    void useSettings(int rebuildDelayMs = 2000) const;

    // A desktop entry of the group "Desktop Entry" with the given key lines; returns its path.
    static QString writeEntry(const QString& folder, const QString& fileName, const QStringList& keyLines);
    // Replaces the file's content with text (made with its folders); false when it failed.
    static bool writeFile(const QString& path, const QString& text);
    // Name, Exec and MimeType lines of an application entry.
    static QStringList application(const QString& name, const QString& exec, const QString& mimeTypes);
    // The default application that "gio mime" names for the type; "" when it names none.
    static QString gioDefault(const QString& type);

private:
    QTemporaryDir m_root;
    QStringList m_folders;
};
