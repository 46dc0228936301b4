// A folder dropped on a window that is released while the folder is still being listed: the process's pool held so
// that the listing waits however fast the machine, the folder itself, and the one batch that must still be sent.
#pragma once

#include "fakedaemon.h"
#include "fixturefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QThreadPool>

// Keeps every thread of the process's pool busy until freed: work handed to the pool meanwhile waits, as a slow
// disk would make it.
class HeldPool
{
public:
    HeldPool() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_freed.acquire();
            });
        }
    }
    ~HeldPool() { free(); }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    bool held() { return m_started.tryAcquire(m_threads, 10000); }
    void free()
    {
        m_freed.release(m_threads);
        m_threads = 0;
    }

private:
    int m_threads;
    QSemaphore m_started;
    QSemaphore m_freed;
};

// A drop for the tests of a window released while it is listed: files in three subfolders, more than go one by one.
// The held pool, not the size, keeps the listing waiting until the window went.
constexpr int kReleasedDropFiles = 300;

// "$HOME/dropped" with count one-byte files, a hundred to a subfolder; made at the first call of the home folder.
// Empty when a file cannot be written.
inline QString droppedFolder(int count)
{
    const QString folder = QDir::homePath() + QStringLiteral("/dropped");
    if (QFileInfo::exists(folder)) {
        return folder;
    }
    for (int i = 0; i < count; ++i) {
        if (!writeFile(QStringLiteral("%1/part-%2/%3.txt").arg(folder).arg(i / 100).arg(i), "x")) {
            return QString();
        }
    }
    return folder;
}

// Waits for the batch of a dropped folder of count files: each file once, all under one batch id with context 0,
// the last one flagged. What is wrong with what arrived, or empty when it is whole.
inline QString wholeBatchMissing(FakeDaemon& daemon, int count)
{
    QList<FakeDaemon::Call> sent;
    const auto batchCalls = [&] {
        sent.clear();
        for (const FakeDaemon::Call& call : daemon.calls()) {
            if (call.member == QLatin1String("uploadBatchFile")) {
                sent.append(call);
            }
        }
        return !sent.isEmpty() && sent.constLast().arguments.value(3).toBool();
    };
    if (!QTest::qWaitFor(batchCalls, 60000)) {
        return QStringLiteral("no flagged last file among %1 batch calls").arg(sent.size());
    }
    QSet<QString> files;
    for (const FakeDaemon::Call& call : qAsConst(sent)) {
        if (call.arguments.value(0) != sent.constFirst().arguments.value(0)) {
            return QStringLiteral("two batch ids");
        }
        if (call.arguments.value(2) != QVariant(quint64(0))) {
            return QStringLiteral("context %1").arg(call.arguments.value(2).toString());
        }
        files.insert(call.arguments.value(1).toString());
    }
    if (sent.size() != count || files.size() != count) {
        return QStringLiteral("%1 calls of %2 files, %3 expected").arg(sent.size()).arg(files.size()).arg(count);
    }
    return QString();
}
