// HeldFile: an open exclusive or read transaction of sqlite3, committed on release.
#include "heldfile.h"

#include "fixturefiles.h"

#include <QFileInfo>
#include <QTest>

HeldFile::HeldFile(const QString& databasePath, Lock lock) : m_path(databasePath), m_lock(lock) {}

HeldFile::~HeldFile()
{
    release();
}

bool HeldFile::hold()
{
    m_tool.start(QStringLiteral("sqlite3"), {m_path});
    // A reader probing the file holds a shared lock for a moment: the tool waits for it instead of failing its BEGIN
    // and holding nothing.
    if (m_lock == Lock::Shared) {
        m_tool.write(".timeout 30000\nBEGIN;\nselect count(*) from sqlite_master;\n");
    } else {
        m_tool.write(".timeout 30000\nBEGIN EXCLUSIVE;\n");
    }
    // The tool may be slow to start on a busy machine.
    const auto held = [this] { return m_lock == Lock::Shared ? m_tool.canReadLine() : locked(); };
    return m_tool.waitForStarted() && QTest::qWaitFor(held, 30000);
}

void HeldFile::release()
{
    if (m_tool.state() == QProcess::NotRunning) {
        return;
    }
    m_tool.write("COMMIT;\n");
    m_tool.closeWriteChannel();
    m_tool.waitForFinished();
}

bool HeldFile::releaseAfter(int ms)
{
    m_tool.write(QStringLiteral(".shell sleep %1\nCOMMIT;\n").arg(ms / 1000.0, 0, 'f', 3).toUtf8());
    return m_tool.waitForBytesWritten(30000);
}

bool HeldFile::locked() const
{
    return QFileInfo::exists(m_path) && sqliteReadersKeptOut(m_path);
}
