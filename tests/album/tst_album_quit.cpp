// The file manager quitting while a dropped folder of 20,000 files goes to the daemon, which runs in a process of its
// own (paired-daemon), beside a dock that records the transfers: the process ends at once, and the batch goes whole or
// not at all, as the log says; no record says a part was sent, and one that was not sent is recorded as failed, and
// its resend sends its folder whole. A caller that leaves the bus in the middle of a batch takes the batch with it.
#include "albumpagefixture.h"
#include "daemonprocess.h"
#include "releaseddrop.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace {

constexpr int kFiles = 20000;
// The process must end within this of the quit.
constexpr qint64 kQuitBoundMs = 1000;
// Long enough for any step of a loaded machine.
constexpr int kStepMs = 120000;
// Long enough for the fake phone to take every file of the drop on a loaded machine: about 2 min on an idle one.
constexpr int kSendAllMs = 1000000;
const char kQuitAfterDrop[] = "--quit-after-drop";
const char kHalfBatch[] = "--half-batch";
// The child's quit time that has it quit at a line on its input.
constexpr int kQuitOnALine = -2;
const QString kCallerGoneIni = QStringLiteral("[timers]\nbatchCallerGoneMs=200\n");

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 capturedNumber(const QString& text, const QString& pattern, qint64 otherwise = -1)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : otherwise;
}

// True once the daemon is ready; its port is not used here.
bool startPairedDaemon(DaemonProcess& daemon)
{
    return daemon.start() && daemon.waitForPairedPort(kStepMs) > 0 && daemon.isRunning();
}

QString recordFile()
{
    return QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/pairdesk_transmission_record.db");
}

// Rows of the dock's transfer records that say a transfer succeeded.
QString succeededRecords()
{
    return sqlite3Output(recordFile(), QStringLiteral("select TaskId, Size, Info from pairdesk_record where Status = "
                                                      "'SUCCEED'"));
}

// The dock host with the built dock plug-in, recording what the daemon reports once the phone's connection reached it.
class RecordingDock
{
public:
    RecordingDock()
    {
        const QString build = QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR"));
        m_host.setProcessChannelMode(QProcess::MergedChannels);
        m_host.start(build + QStringLiteral("/tests/fakes/FakeDockHost/fake_dock_host"),
                     {QStringLiteral("--plugins"), build + QStringLiteral("/plugins/dock")});
    }
    ~RecordingDock()
    {
        m_host.kill();
        m_host.waitForFinished(kStepMs);
    }

    bool connected()
    {
        const auto connectedOrEnded = [this] {
            m_output += m_host.readAll();
            return m_output.contains("slotConnectSuccess") || m_host.state() == QProcess::NotRunning;
        };
        return QTest::qWaitFor(connectedOrEnded, kStepMs) && m_host.state() == QProcess::Running;
    }
    // Ends the host as the dock ends, its records written.
    bool stop()
    {
        m_host.terminate();
        return m_host.waitForFinished(kStepMs) && m_host.exitStatus() == QProcess::NormalExit;
    }
    QByteArray output() { return m_output += m_host.readAll(); }

private:
    QProcess m_host;
    QByteArray m_output;
};

// Folders of the dock's transfer records that say an upload failed.
QString failedRecords()
{
    return sqlite3Output(recordFile(), QStringLiteral("select Info from pairdesk_record where Status = 'FAIL'"));
}

int recordedFiles(quint64 taskId)
{
    return sqlite3Output(recordFile(), QStringLiteral("select count(*) from pairdesk_batch_detail_record where "
                                                      "ParentTaskId = '%1'")
                                           .arg(taskId))
        .toInt();
}

// The id of the batch that the daemon queued whole, with every file recorded; 0 when none came in time or a part did.
quint64 wholeBatchQueued(DaemonProcess& daemon)
{
    const QRegularExpression queued(QStringLiteral("result 120000 (\\d+) (\\d+)"));
    if (!QTest::qWaitFor([&] { return queued.match(daemon.log()).hasMatch(); }, kStepMs)) {
        return 0;
    }
    const QRegularExpressionMatch batch = queued.match(daemon.log());
    const quint64 taskId = batch.captured(1).toULongLong();
    if (batch.captured(2).toInt() != kFiles || recordedFiles(taskId) != kFiles) {
        qWarning() << "a part was queued:" << batch.captured(0);
        return 0;
    }
    return taskId;
}

// The one failed row's resend, as the history makes it: its folder goes whole, each file once, and the row is done.
bool resendSendsTheFailedFolder(DaemonProcess& daemon)
{
    const QStringList row = sqlite3Output(recordFile(), QStringLiteral("select TaskId, Info from pairdesk_record "
                                                                       "where Status = 'FAIL'"))
                                .split(QLatin1Char('|'));
    if (row.size() != 2) {
        qWarning() << "not one failed row:" << row;
        return false;
    }
    const quint64 taskId = row.first().toULongLong();
    const QString folder = row.last();
    QDBusInterface service(QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                           QStringLiteral("com.vorlen.daemon.fileservice"));
    service.setTimeout(kStepMs);
    if (service.call(QStringLiteral("reUploadBatchFile"), qulonglong(taskId), folder, qulonglong(0)).type() !=
        QDBusMessage::ReplyMessage) {
        return false;
    }
    const QString done = QStringLiteral("result 50000 %1").arg(taskId);
    if (!QTest::qWaitFor([&] { return daemon.log().contains(done); }, kSendAllMs)) {
        qWarning() << "the resend did not end:" << daemon.log().right(2000);
        return false;
    }
    const QStringList sent = pairedDaemonUploads(daemon.log());
    if (sent.isEmpty() || sent != fileNamesIn(folder)) {
        qWarning() << "the resend sent" << sent.size() << "files of" << fileNamesIn(folder).size();
        return false;
    }
    qInfo() << "the resend sent the" << sent.size() << "files of" << folder;
    return QTest::qWaitFor([&] { return succeededRecords().startsWith(QString::number(taskId)); }, kStepMs);
}

} // namespace

class TestAlbumQuit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!droppedFolder(kFiles).isEmpty()); }

    void quitDuringADrop_data()
    {
        QTest::addColumn<int>("quitMs");
        QTest::newRow("quit 0.1 s after the drop") << 100;
        QTest::newRow("quit 1 s after the drop") << 1000;
        QTest::newRow("quit 2 s after the drop") << 2000;
    }

    // The folder dropped on an album page, the page released and the application quit: the process ends within the
    // bound of its quit, whatever the size of the drop; the batch goes whole, as the log tells by naming no file as
    // unsent, or not at all, the log naming every file: no part is sent, no record says the folder was sent, the
    // dock records the upload as failed, and no batch is left open.
    void quitDuringADrop()
    {
        QFETCH(int, quitMs);
        // The rows of an earlier row's batch are not this one's.
        QVERIFY(QFile::remove(recordFile()) || !QFile::exists(recordFile()));
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath(), {kCallerGoneIni});
        QVERIFY2(startPairedDaemon(daemon), qPrintable(daemon.log().right(2000)));
        RecordingDock dock;
        QVERIFY2(dock.connected(), dock.output().right(2000).constData());

        QProcess fileManager;
        fileManager.start(QCoreApplication::applicationFilePath(), {kQuitAfterDrop, QString::number(quitMs)});
        // Timed from outside: the process has ended once this process saw it end.
        QVERIFY(fileManager.waitForFinished(kStepMs));
        const qint64 exitNs = monotonicNs();
        const QString output = QString::fromLocal8Bit(fileManager.readAllStandardOutput());
        const QString log = QString::fromLocal8Bit(fileManager.readAllStandardError());
        QCOMPARE(fileManager.exitStatus(), QProcess::NormalExit);
        QVERIFY2(fileManager.exitCode() == 0, qPrintable(log.right(2000)));
        const qint64 quitNs = capturedNumber(output, QStringLiteral("quit at (\\d+)"));
        QVERIFY2(quitNs > 0, qPrintable(output));
        const qint64 endMs = (exitNs - quitNs) / 1000000;
        qInfo() << "the process ended" << endMs << "ms after its quit";
        QVERIFY2(endMs < kQuitBoundMs, qPrintable(QStringLiteral("ended %1 ms after the quit").arg(endMs)));

        const int notSent = int(capturedNumber(log, QStringLiteral("(\\d+) files not sent"), 0));
        qInfo() << "not sent" << notSent << "of" << kFiles;
        QVERIFY2(notSent == 0 || notSent == kFiles, qPrintable(log.right(2000)));
        QVERIFY(daemonCaughtUp(kStepMs));
        if (notSent == 0) {
            const quint64 taskId = wholeBatchQueued(daemon);
            QVERIFY(taskId != 0);
            QVERIFY(QTest::qWaitFor([&] { return daemon.log().contains(QStringLiteral("phone POST /uploadfile")); },
                                    kStepMs));
        } else if (const int answered = int(capturedNumber(log, QStringLiteral("after (\\d+) answered calls"), 0))) {
            // The batch's connection left: the daemon drops what it gathered, every answered call at least.
            const QRegularExpression dropped(QStringLiteral("its (\\d+) files are dropped"));
            QVERIFY2(QTest::qWaitFor([&] { return dropped.match(daemon.log()).hasMatch(); }, kStepMs),
                     qPrintable(daemon.log().right(2000)));
            QVERIFY(dropped.match(daemon.log()).captured(1).toInt() >= answered);
            // The user sees the drop: the dock records the folder's upload as failed.
            QVERIFY(QTest::qWaitFor([&] { return daemon.log().contains(QStringLiteral("result 50002")); }, kStepMs));
            QTRY_VERIFY_WITH_TIMEOUT(failedRecords().contains(droppedFolder(kFiles)), kStepMs);
        }
        if (notSent != 0) {
            QVERIFY(!daemon.log().contains(QStringLiteral("result 50000")));
            QVERIFY(!daemon.log().contains(QStringLiteral("phone POST /uploadfile")));
            QCOMPARE(succeededRecords(), QString());
        }
        QVERIFY(dock.stop());
        const QString daemonLog = daemon.log();
        QCOMPARE(daemon.stopAndCountOpenBatches(kStepMs), 0);
        QCOMPARE(daemonLog.count(QStringLiteral("result 120000")), notSent == 0 ? 1 : 0);
    }

    // The drop cut by a quit once the daemon took a part of it: the failed row's resend, as the history makes it, sends
    // the row's folder whole, each file once, and the row reads as sent.
    void resendOfADropCutByAQuit()
    {
        QVERIFY(QFile::remove(recordFile()) || !QFile::exists(recordFile()));
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath(), {kCallerGoneIni});
        QVERIFY2(startPairedDaemon(daemon), qPrintable(daemon.log().right(2000)));
        RecordingDock dock;
        QVERIFY2(dock.connected(), dock.output().right(2000).constData());

        QProcess fileManager;
        fileManager.start(QCoreApplication::applicationFilePath(), {kQuitAfterDrop, QString::number(kQuitOnALine)});
        QVERIFY2(QTest::qWaitFor([&] { return daemon.log().contains(QStringLiteral("gathered ")); }, kStepMs),
                 qPrintable(daemon.log().right(2000)));
        fileManager.write("quit\n");
        QVERIFY(fileManager.waitForFinished(kStepMs));
        const QString log = QString::fromLocal8Bit(fileManager.readAllStandardError());
        QVERIFY2(log.contains(QStringLiteral("%1 files not sent").arg(kFiles)), qPrintable(log.right(2000)));
        QVERIFY(QTest::qWaitFor([&] { return daemon.log().contains(QStringLiteral("result 50002")); }, kStepMs));
        QTRY_VERIFY_WITH_TIMEOUT(failedRecords().contains(droppedFolder(kFiles)), kStepMs);
        QVERIFY(!daemon.log().contains(QStringLiteral("phone POST /uploadfile")));

        QVERIFY(resendSendsTheFailedFolder(daemon));
        QVERIFY(dock.stop());
        QCOMPARE(daemon.stopAndCountOpenBatches(kStepMs), 0);
    }

    // The same drop without a quit: every file is sent, and the dock records the folder as sent once all went.
    void dropWithoutAQuitSendsEveryFile()
    {
        QVERIFY(QFile::remove(recordFile()) || !QFile::exists(recordFile()));
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath(), {kCallerGoneIni});
        QVERIFY2(startPairedDaemon(daemon), qPrintable(daemon.log().right(2000)));
        RecordingDock dock;
        QVERIFY2(dock.connected(), dock.output().right(2000).constData());

        QProcess fileManager;
        fileManager.start(QCoreApplication::applicationFilePath(), {kQuitAfterDrop, QStringLiteral("-1")});
        const quint64 taskId = wholeBatchQueued(daemon);
        QVERIFY(taskId != 0);
        fileManager.kill();
        QVERIFY(fileManager.waitForFinished(kStepMs));
        const QString done = QStringLiteral("result 50000 %1").arg(taskId);
        QVERIFY2(QTest::qWaitFor([&] { return daemon.log().contains(done); }, kSendAllMs),
                 qPrintable(daemon.log().right(2000)));
        QCOMPARE(daemon.log().count(QStringLiteral("phone POST /uploadfile")), kFiles);
        // The record names the folder of the last file listed, one of the dropped folder's.
        QTRY_VERIFY_WITH_TIMEOUT(succeededRecords().startsWith(
                                     QStringLiteral("%1|%2|%3/").arg(taskId).arg(kFiles).arg(droppedFolder(kFiles))),
                                 kStepMs);
        QVERIFY(dock.stop());
        QCOMPARE(daemon.stopAndCountOpenBatches(kStepMs), 0);
    }

    // A caller that has sent some files of a batch ends without its last file: the daemon drops the batch, logs it,
    // and keeps nothing of it.
    void callerLeavingInTheMiddleOfABatch()
    {
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath(), {kCallerGoneIni});
        QVERIFY2(startPairedDaemon(daemon), qPrintable(daemon.log().right(2000)));
        QProcess caller;
        caller.start(QCoreApplication::applicationFilePath(), {kHalfBatch, QStringLiteral("40")});
        QVERIFY(QTest::qWaitFor([&caller] { return caller.canReadLine() || caller.state() == QProcess::NotRunning; },
                                kStepMs));
        QCOMPARE(caller.readLine().trimmed(), QByteArray("sent"));

        caller.kill();
        QVERIFY(caller.waitForFinished(kStepMs));
        QVERIFY(QTest::qWaitFor(
            [&daemon] { return daemon.log().contains(QStringLiteral("left the bus before the last file")); }, kStepMs));
        const QString log = daemon.log();
        QVERIFY2(log.contains(QStringLiteral("its 40 files are dropped, 0 batches stay open")), qPrintable(log));
        QVERIFY(daemonCaughtUp(kStepMs));
        QCOMPARE(daemon.stopAndCountOpenBatches(kStepMs), 0);
        QVERIFY(!daemon.log().contains(QStringLiteral("result 120000")));
    }
};

// The child of quitDuringADrop: the folder dropped on an album page, the page released at once and the application
// quit quitMs after the drop, at a line on its input when quitMs is kQuitOnALine, or never when quitMs is negative.
// Prints when it quit, on the monotonic clock.
int quitAfterDrop(int argc, char** argv, int quitMs)
{
    QApplication application(argc, argv);
    // As in the file manager, whose other windows stay: the page going does not quit.
    QApplication::setQuitOnLastWindowClosed(false);
    auto* shown = new ShownPage({phoneFile("a.jpg")});
    if (!dropUrls(shown->page, {QUrl::fromLocalFile(droppedFolder(kFiles))})) {
        return 1;
    }
    QTimer::singleShot(0, [shown] { delete shown; });
    if (quitMs == kQuitOnALine) {
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
        return application.exec();
    }
    if (quitMs < 0) {
        return application.exec();
    }
    QTimer::singleShot(quitMs, [] {
        std::printf("quit at %lld\n", static_cast<long long>(monotonicNs()));
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return application.exec();
}

// The child of callerLeavingInTheMiddleOfABatch: count files of a batch without the last, each call answered; prints
// "sent" and waits to be killed.
int halfBatch(int argc, char** argv, int count)
{
    QCoreApplication application(argc, argv);
    QDBusInterface daemon(QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                          QStringLiteral("com.vorlen.daemon.fileservice"));
    daemon.setTimeout(kStepMs);
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (int i = 0; i < count; ++i) {
        const QString file = QDir::homePath() + QStringLiteral("/dropped/part-0/%1.txt").arg(i);
        if (daemon.call(QStringLiteral("uploadBatchFile"), uuid, file, qulonglong(0), false).type() !=
            QDBusMessage::ReplyMessage) {
            return 1;
        }
    }
    std::printf("sent\n");
    std::fflush(stdout);
    return application.exec();
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], kQuitAfterDrop) == 0) {
        return quitAfterDrop(argc, argv, std::atoi(argv[2]));
    }
    if (argc == 3 && qstrcmp(argv[1], kHalfBatch) == 0) {
        return halfBatch(argc, argv, std::atoi(argv[2]));
    }
    QApplication application(argc, argv);
    TestAlbumQuit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_album_quit.moc"
