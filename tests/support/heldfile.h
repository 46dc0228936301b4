// HeldFile: sqlite3 holding an SQLite file's exclusive lock, as another process may, from hold() to release().
#pragma once

#include <QProcess>
#include <QString>

class HeldFile
{
public:
    explicit HeldFile(const QString& databasePath);
    ~HeldFile();

    // Until a reader of the file fails at once; false when that did not come within 30 s.
    bool hold();
    void release();
    // Whether the file is there and another connection cannot read it now.
    bool locked() const;

private:
    QString m_path;
    QProcess m_tool;
};
