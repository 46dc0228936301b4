// DesktopFile: the record of one application's desktop entry, read once when it is made.
#pragma once

#include <QString>
#include <QStringList>

class DesktopFile
{
public:
    // Reads the group "Desktop Entry" of the file; an empty or missing path leaves every other field empty.
    explicit DesktopFile(const QString& fileName = QString());

    QString getFileName() const { return m_fileName; }
    QString getLocalName() const { return m_localName; }
    // The generic name for the desktop's own applications (vendor "vorlen") that have one, else the local name.
    QString getDisplayName() const;
    QString getExec() const { return m_exec; }
    QString getIcon() const { return m_icon; }
    QString getType() const { return m_type; }
    QString getVorlenId() const { return m_vorlenId; }
    QString getVorlenVendor() const { return m_vorlenVendor; }
    // True when the entry asks not to be shown ("NoDisplay" or "Hidden").
    bool getNoShow() const { return m_noDisplay || m_hidden; }
    QStringList getCategories() const { return m_categories; }
    QStringList getMimeType() const { return m_mimeType; }
    // The MIME type that a custom-open entry is listed for; empty for any other entry.
    QString getCustomOpenType() const { return m_customOpenType; }
    // The last piece of the path without ".desktop".
    QString getPureFileName() const;

private:
    QString m_fileName;
    QString m_genericName;
    QString m_localName;
    QString m_exec;
    QString m_icon;
    QString m_type;
    QStringList m_categories;
    QStringList m_mimeType;
    QString m_vorlenId;
    QString m_vorlenVendor;
    QString m_customOpenType;
    bool m_noDisplay = false;
    bool m_hidden = false;
};
