// RoNotifyService on real inotify in a temporary folder: the signals it gives for renames, moves, writes and
// folders it does not watch, and how fast it ends.
#include "fixturefiles.h"
#include "phonelink/ronotifyservice.h"
#include "utils/daemonsettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// initTestCase writes this value into the settings, and settle and moveOut reckon with it: settle
// waits 2 * 300 + 100 = 700 ms. Change it here and all three follow.
constexpr int kMoveTimeoutMs = 300;

// Appends, so a missing file is created and an existing one keeps its content. With empty content
// the file is opened for writing and closed again without a byte, which the tests use to create a
// file without modifying it. A failed QVERIFY returns from this helper but not from the test that
// called it.
void write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(content);
}

} // namespace

// The tests change files on disk, the notifier's signals become lines in m_events, and waitFor
// polls that list. After settle, most tests compare the whole list, so a signal too many fails
// them just as a missing one does.
class TestNotifyService : public QObject
{
    Q_OBJECT

private:
    QString inRoot(const QString& name) const { return m_root->filePath(name); }
    QString outside(const QString& name) const { return m_outside->filePath(name); }
    // Records each signal as "name path [path]", the root shown as "R" and the outside folder as "O".
    void record(const QString& name, const QStringList& paths)
    {
        // Replacing the random folder names lets a test expect fixed text such as "fileMoved R/a
        // R/b".
        QString line = name;
        for (QString path : paths) {
            path.replace(m_root->path(), QStringLiteral("R")).replace(m_outside->path(), QStringLiteral("O"));
            line += QLatin1Char(' ') + path;
        }
        m_events.append(line);
    }
    template <typename... Paths> void recordSignal(void (RoNotifyService::*signal)(Paths...), const QString& name)
    {
        // The variadic form takes signals with one path or two. With this as the context object, a
        // signal emitted on another thread is queued to the test's thread, so m_events needs no
        // lock, but lines arrive only while the event loop runs, as in waitFor and settle.
        connect(m_notifier.get(), signal, this, [this, name](const auto&... paths) { record(name, {paths...}); });
    }
    // Starts the notifier and returns once it reports what happens in the root, with nothing recorded.
    bool startWatching()
    {
        // The signals are connected before start, so nothing the notifier reports early is lost.
        m_notifier = std::make_unique<RoNotifyService>(m_root->path(), nullptr);
        recordSignal(&RoNotifyService::fileAdded, QStringLiteral("fileAdded"));
        recordSignal(&RoNotifyService::fileModified, QStringLiteral("fileModified"));
        recordSignal(&RoNotifyService::fileDeleted, QStringLiteral("fileDeleted"));
        recordSignal(&RoNotifyService::fileMoved, QStringLiteral("fileMoved"));
        recordSignal(&RoNotifyService::dirAdded, QStringLiteral("dirAdded"));
        recordSignal(&RoNotifyService::dirRemoved, QStringLiteral("dirRemoved"));
        recordSignal(&RoNotifyService::dirMoved, QStringLiteral("dirMoved"));
        m_notifier->start();
        // A folder made before the watch is in place gives no signal, so a new name is tried each
        // time, up to 100 times 50 ms, about 5 s. The probe's own lines are cleared before the
        // test goes on.
        for (int i = 0; i < 100; ++i) {
            const QString probe = QStringLiteral("probe%1").arg(i);
            QDir(m_root->path()).mkdir(probe);
            if (QTest::qWaitFor([&] { return m_events.contains(QStringLiteral("dirAdded R/") + probe); }, 50)) {
                m_events.clear();
                return true;
            }
        }
        return false;
    }
    bool waitFor(const QString& line, int timeoutMs = 3000)
    {
        // Looks for the line anywhere in the list, so one that has already arrived counts at once.
        // It proves neither order nor number; the comparison of the full list does that.
        return QTest::qWaitFor([&] { return m_events.contains(line); }, timeoutMs);
    }
    // Lets the move timer pass twice over, so that late signals would arrive.
    void settle() { QTest::qWait(2 * kMoveTimeoutMs + 100); }

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_outside;
    std::unique_ptr<RoNotifyService> m_notifier;
    QStringList m_events;

private slots:
    void initTestCase()
    {
        DaemonSettings::load(
            writeDaemonSettings(QStringLiteral("[timers]\nnotifyMoveTimeoutMs=%1\n").arg(kMoveTimeoutMs)));
    }

    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_outside = std::make_unique<QTemporaryDir>();
        m_events.clear();
    }

    // Ends the notifier after a failed test too, before the next init replaces, and so deletes,
    // the folder it watches.
    void cleanup() { m_notifier.reset(); }

    void renameGivesOneMove()
    {
        QVERIFY(startWatching());
        write(inRoot(QStringLiteral("a")), QByteArray());
        // The rename waits until the new file has been reported, so that creation and move arrive
        // as separate signals.
        QVERIFY(waitFor(QStringLiteral("fileAdded R/a")));
        QVERIFY(QFile::rename(inRoot(QStringLiteral("a")), inRoot(QStringLiteral("b"))));
        write(inRoot(QStringLiteral("b")), "x");
        QVERIFY(waitFor(QStringLiteral("fileModified R/b")));
        settle();
        // The rename must appear as one fileMoved, not as a delete and an add, and the write after
        // it must be reported under the new name.
        QCOMPARE(m_events, QStringList({"fileAdded R/a", "fileMoved R/a R/b", "fileModified R/b"}));
    }

    void moveOut_data()
    {
        QTest::addColumn<bool>("back");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stays outside") << false << "fileDeleted R/a";
        QTest::newRow("comes back") << true << "fileMoved R/a R/a";
    }

    void moveOut()
    {
        QFETCH(bool, back);
        QFETCH(QString, expected);
        // Written before the watch starts, so the file's creation is not among the recorded lines.
        write(inRoot(QStringLiteral("a")), "x");
        QVERIFY(startWatching());
        QElapsedTimer sinceMove;
        // Started before the rename, so the measured time covers the whole wait for the signal.
        sinceMove.start();
        QVERIFY(QFile::rename(inRoot(QStringLiteral("a")), outside(QStringLiteral("a"))));
        if (back) {
            QVERIFY(QFile::rename(outside(QStringLiteral("a")), inRoot(QStringLiteral("a"))));
        }
        QVERIFY(waitFor(expected));
        if (!back) {
            // inotify gives just the first half of a move that leaves the watched folder, so the
            // delete may be reported only when the move timeout has passed. 10 ms are allowed for
            // timer rounding: 290 ms is enough.
            QVERIFY2(sinceMove.elapsed() >= kMoveTimeoutMs - 10, qPrintable(QString::number(sinceMove.elapsed())));
        }
        settle();
        QCOMPARE(m_events, QStringList{expected});
    }

    void writeAndCloseOfANewFile()
    {
        QVERIFY(startWatching());
        write(inRoot(QStringLiteral("n")), QByteArray());
        QVERIFY(waitFor(QStringLiteral("fileAdded R/n")));
        write(inRoot(QStringLiteral("n")), "new");
        QVERIFY(waitFor(QStringLiteral("fileModified R/n")));
        // Neither closing a file that was only read nor closing one opened for writing but left
        // unchanged may add a second fileModified.
        QFile readOnly(inRoot(QStringLiteral("n")));
        QVERIFY(readOnly.open(QIODevice::ReadOnly));
        readOnly.close();
        write(inRoot(QStringLiteral("n")), QByteArray());
        settle();
        QCOMPARE(m_events, QStringList({"fileAdded R/n", "fileModified R/n"}));
    }

    void folderThatExistedAtStartGivesNothing()
    {
        // Made before the start, so it is not watched: the create, rename, write and delete inside
        // it must all stay unreported.
        QVERIFY(QDir(m_root->path()).mkdir(QStringLiteral("old")));
        QVERIFY(startWatching());
        write(inRoot(QStringLiteral("old/x")), "x");
        QVERIFY(QFile::rename(inRoot(QStringLiteral("old/x")), inRoot(QStringLiteral("old/y"))));
        write(inRoot(QStringLiteral("old/y")), "y");
        QVERIFY(QFile::remove(inRoot(QStringLiteral("old/y"))));
        settle();
        QCOMPARE(m_events, QStringList());
    }

    void requestQuitEndsRun_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("running") << true;
        QTest::newRow("asked before the start") << false;
    }

    void requestQuitEndsRun()
    {
        QFETCH(bool, running);
        if (running) {
            // Once startWatching returns, the thread is known to be running and reporting, so the
            // quit has to end a live wait.
            QVERIFY(startWatching());
            m_notifier->requestQuit();
        } else {
            m_notifier = std::make_unique<RoNotifyService>(m_root->path(), nullptr);
            // The request comes before the thread exists and must still hold once start has run.
            m_notifier->requestQuit();
            m_notifier->start();
        }
        // Without the quit the thread would wait for events for ever; how soon it ends depends on the machine.
        QVERIFY(m_notifier->wait(10000));
    }
};

QTEST_GUILESS_MAIN(TestNotifyService)
#include "tst_notify_service.moc"
