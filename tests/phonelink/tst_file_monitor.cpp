// RoFileMonitor on real inotify in a temporary folder: the tasks it hands out for saves, renames and deletes.
#include "fixturefiles.h"
#include "phonelink/rofilemonitor.h"
#include "utils/daemonsettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Loaded into the settings by initTestCase() and reused by settle(), so the waits in the tests
// follow the monitor's own timer: 2 * 200 + 100 = 500 ms.
constexpr int kGraceMs = 200;

QString sha1Of(const QByteArray& content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
}

// Rewrites the file in place and closes it on return. A failed QVERIFY leaves only this helper:
// the test is marked failed, but the caller goes on.
void save(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

// Each test puts a copy under watch, changes it on disk, reads the resulting tasks from m_tasks
// and answers them through updateWatch() with the task's context. Absence is tested by settle()
// followed by a check of the task count.
class TestFileMonitor : public QObject
{
    Q_OBJECT

private:
    QString copy(const QString& name) const { return m_dir->filePath(name); }
    // Waits for the n-th task and returns it as "type arg1 arg2 arg3", arg1 relative to the folder.
    QString taskAt(int n, int timeoutMs = 3000)
    {
        // qWaitFor keeps the event loop running, so tasks can arrive during the wait. n counts
        // from zero: taskAt(1) needs two tasks. The text "none" matches no expected task, so a
        // timeout fails the comparison.
        if (!QTest::qWaitFor([&] { return m_tasks.size() > n; }, timeoutMs)) {
            return QStringLiteral("none");
        }
        const FileTask& t = m_tasks.at(n);
        // Only a local path loses its folder. A remote path such as /sd/f.txt passes through
        // unchanged.
        const QString arg1 = t.arg1.toString().replace(m_dir->path() + QLatin1Char('/'), QString());
        // The last three values go in with one call, so a percent sign in a file name is not taken
        // for a placeholder. Empty values leave their spaces: a type 20 task reads "20 /sd/f.txt"
        // plus two spaces.
        return QStringLiteral("%1 %2 %3 %4").arg(t.type).arg(arg1, t.arg2.toString(), t.arg3.toString());
    }
    // Lets the grace period and the upload delay pass, twice over.
    void settle() { QTest::qWait(2 * kGraceMs + 100); }
    // The file has to exist with this content before addWatch(), because the hash given there is
    // the tag that the first task is expected to carry.
    void watch(const QString& name, const QByteArray& content)
    {
        save(copy(name), content);
        QCOMPARE(m_monitor->addWatch(copy(name), QStringLiteral("/sd/") + name, sha1Of(content)), 0);
    }
    // Changes files from another process and returns only when the command has ended, so all its
    // renames and writes are done by then.
    void runShell(const QString& command)
    {
        QProcess shell;
        shell.setWorkingDirectory(m_dir->path());
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
        QVERIFY(shell.waitForFinished(5000));
        QCOMPARE(shell.exitCode(), 0);
    }

    // init() replaces the folder only after cleanup() has destroyed the monitor that watched the
    // old one.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RoFileMonitor> m_monitor;
    QList<FileTask> m_tasks;

private slots:
    void initTestCase()
    {
        registerDaemonRecordTypes();
        DaemonSettings::load(writeDaemonSettings(
            QStringLiteral("[timers]\nmonitorGraceMs=%1\nmonitorUploadDelayMs=20\n").arg(kGraceMs)));
    }

    // Every test gets an empty folder, a new monitor and an empty task list. The signal is
    // connected before start(), so no task can be missed.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_monitor = std::make_unique<RoFileMonitor>();
        m_tasks.clear();
        // With this object as the context, the lambda runs in the test's thread whichever thread
        // emits, so m_tasks needs no lock.
        connect(m_monitor.get(), &RoFileMonitor::sigCacheTask, this, [this](const FileTask& t) { m_tasks.append(t); });
        QCOMPARE(m_monitor->start(), 0);
    }

    void cleanup()
    {
        QCOMPARE(m_monitor->stop(), 0);
        m_monitor.reset();
    }

    // The first save writes the bytes already known to the watch, the second differs. One task may
    // come out of both, with the hash from before the saves.
    void unchangedSaveHandsOutNothing()
    {
        watch(QStringLiteral("f.txt"), "old");
        save(copy(QStringLiteral("f.txt")), "old");
        save(copy(QStringLiteral("f.txt")), "new");
        QCOMPARE(taskAt(0), QStringLiteral("18 f.txt /sd/f.txt %1").arg(sha1Of("old")));
        settle();
        QCOMPARE(m_tasks.size(), 1);
    }

    void savesDuringAnUploadGiveOneMoreAfterItsResult()
    {
        watch(QStringLiteral("f.txt"), "old");
        save(copy(QStringLiteral("f.txt")), "a");
        QCOMPARE(taskAt(0), QStringLiteral("18 f.txt /sd/f.txt %1").arg(sha1Of("old")));
        // The first task has no result yet, so these two saves must wait: the count stays at 1
        // until updateWatch().
        save(copy(QStringLiteral("f.txt")), "b");
        save(copy(QStringLiteral("f.txt")), "c");
        settle();
        QCOMPARE(m_tasks.size(), 1);
        m_monitor->updateWatch(m_tasks.at(0).context, sha1Of("a"));
        QCOMPARE(taskAt(1), QStringLiteral("18 f.txt /sd/f.txt %1").arg(sha1Of("a")));
        // The reported hash is that of "c", which is what the file now holds, so nothing is left
        // to hand out.
        m_monitor->updateWatch(m_tasks.at(1).context, sha1Of("c"));
        settle();
        QCOMPARE(m_tasks.size(), 2);
    }

    void renameInTheFolderRenamesOnce()
    {
        watch(QStringLiteral("f.txt"), "old");
        runShell(QStringLiteral("mv f.txt g.txt"));
        QCOMPARE(taskAt(0), QStringLiteral("19 /sd/f.txt g.txt "));
        // An empty hash leaves the tag alone: the next save is reported under the new local and
        // remote names but still with the hash of "old".
        m_monitor->updateWatch(m_tasks.at(0).context, QString());
        save(copy(QStringLiteral("g.txt")), "new");
        QCOMPARE(taskAt(1), QStringLiteral("18 g.txt /sd/g.txt %1").arg(sha1Of("old")));
        settle();
        QCOMPARE(m_tasks.size(), 2);
    }

    void moveToAnotherFolderDeletesAndEndsTheWatch()
    {
        watch(QStringLiteral("f.txt"), "old");
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("trash")));
        runShell(QStringLiteral("mv f.txt trash/f.txt"));
        QCOMPARE(taskAt(0), QStringLiteral("20 /sd/f.txt  "));
        // The watch follows neither the moved file nor a new file under the old name, so both
        // saves stay without a task.
        save(copy(QStringLiteral("trash/f.txt")), "new");
        save(copy(QStringLiteral("f.txt")), "new");
        settle();
        QCOMPARE(m_tasks.size(), 1);
    }

    void renameDuringAnUploadFollowsItsResult()
    {
        watch(QStringLiteral("f.txt"), "old");
        save(copy(QStringLiteral("f.txt")), "a");
        QCOMPARE(taskAt(0).left(2), QStringLiteral("18"));
        runShell(QStringLiteral("mv f.txt g.txt"));
        // The rename is held back while the upload is unanswered and is handed out once
        // updateWatch() reports the result.
        settle();
        QCOMPARE(m_tasks.size(), 1);
        m_monitor->updateWatch(m_tasks.at(0).context, sha1Of("a"));
        QCOMPARE(taskAt(1), QStringLiteral("19 /sd/f.txt g.txt "));
    }

    void secondWatchKeepsTheFirstContext()
    {
        watch(QStringLiteral("f.txt"), "old");
        // The second call succeeds but changes nothing: the task below still names /sd/f.txt and
        // the hash of "old", not /sd/other and x.
        QCOMPARE(m_monitor->addWatch(copy(QStringLiteral("f.txt")), QStringLiteral("/sd/other"), QStringLiteral("x")),
                 0);
        save(copy(QStringLiteral("f.txt")), "new");
        QCOMPARE(taskAt(0), QStringLiteral("18 f.txt /sd/f.txt %1").arg(sha1Of("old")));
    }

    void twoCopiesSavedAtOnceGiveTwoTasks()
    {
        watch(QStringLiteral("f.txt"), "old");
        watch(QStringLiteral("g.txt"), "old");
        save(copy(QStringLiteral("f.txt")), "new");
        save(copy(QStringLiteral("g.txt")), "new");
        // Called only to wait for the second task. The order of the two is left open, so just
        // their number and the difference of their contexts and ids are checked.
        taskAt(1);
        settle();
        QCOMPARE(m_tasks.size(), 2);
        QVERIFY(m_tasks.at(0).context != m_tasks.at(1).context);
        QVERIFY(m_tasks.at(0).taskId != m_tasks.at(1).taskId);
    }

    void stopBeforeStartReturnsZero()
    {
        // A separate monitor is needed, as init() has already started the shared one.
        RoFileMonitor idle;
        QCOMPARE(idle.stop(), 0);
    }

    void updateWatchIsQuickAndIgnoresRemovedHandles()
    {
        watch(QStringLiteral("f.txt"), "old");
        save(copy(QStringLiteral("f.txt")), "a");
        QCOMPARE(taskAt(0).left(2), QStringLiteral("18"));
        save(copy(QStringLiteral("f.txt")), "b");
        settle();
        QElapsedTimer timer;
        timer.start();
        m_monitor->updateWatch(m_tasks.at(0).context, sha1Of("a"));
        // 100 ms is half the grace period, so updateWatch() cannot be sitting it out, even with
        // the save of "b" still pending.
        QVERIFY(timer.elapsed() < 100);
        QCOMPARE(taskAt(1).left(2), QStringLiteral("18"));
        // The context of the second task outlives its watch. Reporting a result for it must return
        // quickly, and the later save must give no third task.
        m_monitor->removeWatch(copy(QStringLiteral("f.txt")));
        timer.restart();
        m_monitor->updateWatch(m_tasks.at(1).context, sha1Of("b"));
        QVERIFY(timer.elapsed() < 100);
        save(copy(QStringLiteral("f.txt")), "c");
        settle();
        QCOMPARE(m_tasks.size(), 2);
    }

    // Each command takes the name f away or replaces it. If f is back within the grace period a
    // single 18 is expected, otherwise a single 20.
    void editorSaves_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("types");
        QTest::newRow("backup then write") << "mv f f~; printf new > f"
                                           << "18";
        QTest::newRow("temporary renamed over") << "printf new > .f.swp; mv .f.swp f"
                                                << "18";
        QTest::newRow("removed") << "rm f"
                                 << "20";
        QTest::newRow("removed then written") << "rm f; printf new > f"
                                              << "18";
    }

    void editorSaves()
    {
        QFETCH(QString, command);
        QFETCH(QString, types);
        watch(QStringLiteral("f"), "old");
        runShell(command);
        taskAt(0);
        settle();
        QStringList seen;
        for (const FileTask& t : qAsConst(m_tasks)) {
            seen.append(QString::number(t.type));
        }
        // Joining the types checks number and kind together: a second upload would read "18 18"
        // and fail.
        QCOMPARE(seen.join(QLatin1Char(' ')), types);
    }

    void refusedUploadIsSentAgainWithTheOldTag()
    {
        watch(QStringLiteral("f.txt"), "old");
        save(copy(QStringLiteral("f.txt")), "a");
        QCOMPARE(taskAt(0), QStringLiteral("18 f.txt /sd/f.txt %1").arg(sha1Of("old")));
        // An empty hash stands for a failed upload here. The same bytes saved again are then
        // handed out once more, still with the old tag.
        m_monitor->updateWatch(m_tasks.at(0).context, QString());
        save(copy(QStringLiteral("f.txt")), "a");
        QCOMPARE(taskAt(1), QStringLiteral("18 f.txt /sd/f.txt %1").arg(sha1Of("old")));
    }

    void otherHoldersAreSeen()
    {
        watch(QStringLiteral("f.txt"), "old");
        QTRY_VERIFY_WITH_TIMEOUT(!m_monitor->hasOccupiedFile(), 3000);
        QProcess holder;
        // As standard input of sleep, the file stays open in another process until that process is
        // killed.
        holder.setStandardInputFile(copy(QStringLiteral("f.txt")));
        holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_monitor->hasOccupiedFile(), 3000);
        holder.kill();
        QVERIFY(holder.waitForFinished());
        // No retry is needed: once waitForFinished() returns, the process is gone and its
        // descriptors are closed.
        QVERIFY(!m_monitor->hasOccupiedFile());
    }
};

QTEST_GUILESS_MAIN(TestFileMonitor)
#include "tst_file_monitor.moc"
