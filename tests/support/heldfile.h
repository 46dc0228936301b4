// HeldFile: sqlite3 holding a lock on an SQLite file, as another process may, from hold() to release().
#pragma once

#include <QProcess>
#include <QString>

class HeldFile
{
public:
    // Exclusive: an open exclusive transaction. Shared: an open read transaction that has read a row, as the history
    // reader or the other plug-in holds the file while it reads.
    enum class Lock
    {
        Exclusive,
        Shared,
    };

    explicit HeldFile(const QString& databasePath, Lock lock = Lock::Exclusive);
    ~HeldFile();

    // Until the lock is held; false when that did not come within 30 s.
    bool hold();
    void release();
    // Has the tool let the lock go ms from now by itself, while the test's thread may be blocked; release() then
    // waits for it.
    bool releaseAfter(int ms);
    // Whether the file is there and another connection cannot read it now.
    bool locked() const;

private:
    QString m_path;
    Lock m_lock;
    QProcess m_tool;
};
