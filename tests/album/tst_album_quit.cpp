// The file manager quitting while a dropped folder of 20,000 files goes to the daemon, which runs in a process of its
// own (paired-daemon): the process ends at once, and the daemon sends the batch whose files the log does not name as
// unsent, or has none. A caller that leaves the bus in the middle of a batch takes the batch with it.
#include "albumpagefixture.h"
#include "daemonprocess.h"
#include "releaseddrop.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kFiles = 20000;
// The process must end within this of the quit.
constexpr qint64 kQuitBoundMs = 1000;
// Long enough for any step of a loaded machine.
constexpr int kStepMs = 120000;
const char kQuitAfterDrop[] = "--quit-after-drop";
const char kHalfBatch[] = "--half-batch";
const QString kCallerGoneIni = QStringLiteral("[timers]\nbatchCallerGoneMs=200\n");

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Runs after every static object of the process is gone, the bus connection too: the process's own end.
void printExit()
{
    std::printf("exited at %lld\n", static_cast<long long>(monotonicNs()));
    std::fflush(stdout);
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

// A call that the daemon's object answers in order after every message that reached it before, from any caller.
bool daemonCaughtUp()
{
    QDBusInterface daemon(QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                          QStringLiteral("com.vorlen.daemon.fileservice"));
    daemon.setTimeout(kStepMs);
    return daemon.call(QStringLiteral("transferHistory"), qulonglong(0)).type() == QDBusMessage::ReplyMessage;
}

// Stops the daemon; the batches it still keeps open, -1 when it did not say.
int openBatchesAtStop(DaemonProcess& daemon)
{
    daemon.sendSignal(SIGTERM);
    if (!daemon.waitForExit(kStepMs)) {
        return -1;
    }
    return int(capturedNumber(daemon.log(), QStringLiteral("open batches (\\d+)")));
}

QString recordFile()
{
    return QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/pairdesk_transmission_record.db");
}

int recordedFiles(quint64 taskId)
{
    return sqlite3Output(recordFile(), QStringLiteral("select count(*) from pairdesk_batch_detail_record where "
                                                      "ParentTaskId = '%1'")
                                           .arg(taskId))
        .toInt();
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
    // bound of its quit, whatever the size of the drop; the daemon has the whole batch that the log names as sent,
    // and sends it, or nothing; no batch is left open.
    void quitDuringADrop()
    {
        QFETCH(int, quitMs);
        // The rows of an earlier row's batch are not this one's.
        QVERIFY(QFile::remove(recordFile()) || !QFile::exists(recordFile()));
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath(), {kCallerGoneIni});
        QVERIFY2(startPairedDaemon(daemon), qPrintable(daemon.log().right(2000)));

        QProcess fileManager;
        fileManager.start(QCoreApplication::applicationFilePath(), {kQuitAfterDrop, QString::number(quitMs)});
        QVERIFY(fileManager.waitForFinished(kStepMs));
        const QString output = QString::fromLocal8Bit(fileManager.readAllStandardOutput());
        const QString log = QString::fromLocal8Bit(fileManager.readAllStandardError());
        QCOMPARE(fileManager.exitStatus(), QProcess::NormalExit);
        QVERIFY2(fileManager.exitCode() == 0, qPrintable(log.right(2000)));
        const qint64 quitNs = capturedNumber(output, QStringLiteral("quit at (\\d+)"));
        const qint64 exitNs = capturedNumber(output, QStringLiteral("exited at (\\d+)"));
        QVERIFY2(quitNs > 0 && exitNs > 0, qPrintable(output));
        const qint64 endMs = (exitNs - quitNs) / 1000000;
        qInfo() << "the process ended" << endMs << "ms after its quit";
        QVERIFY2(endMs < kQuitBoundMs, qPrintable(QStringLiteral("ended %1 ms after the quit").arg(endMs)));

        QVERIFY2(!log.contains(QStringLiteral("did not answer")), qPrintable(log.right(2000)));
        const int notSent = int(capturedNumber(log, QStringLiteral("(\\d+) files not sent"), 0));
        const int sent = kFiles - notSent;
        qInfo() << "sent" << sent << "of" << kFiles;
        QVERIFY(daemonCaughtUp());
        if (sent > 0) {
            const QRegularExpression queued(QStringLiteral("result 120000 (\\d+) (\\d+)"));
            QVERIFY(QTest::qWaitFor([&] { return queued.match(daemon.log()).hasMatch(); }, kStepMs));
            const QRegularExpressionMatch batch = queued.match(daemon.log());
            QCOMPARE(batch.captured(2).toInt(), sent);
            QCOMPARE(recordedFiles(batch.captured(1).toULongLong()), sent);
            QVERIFY(QTest::qWaitFor([&] { return daemon.log().contains(QStringLiteral("phone POST /uploadfile")); },
                                    kStepMs));
        }
        const QString daemonLog = daemon.log();
        QCOMPARE(openBatchesAtStop(daemon), 0);
        QCOMPARE(daemonLog.count(QStringLiteral("result 120000")), sent > 0 ? 1 : 0);
        QVERIFY2(!daemonLog.contains(QStringLiteral("left the bus before the last file")), qPrintable(daemonLog));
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
        QVERIFY(daemonCaughtUp());
        QCOMPARE(openBatchesAtStop(daemon), 0);
        QVERIFY(!daemon.log().contains(QStringLiteral("result 120000")));
    }
};

// The child of quitDuringADrop: the folder dropped on an album page, the page released at once and the application
// quit quitMs after the drop. Prints when it quit and when the process ended, on the monotonic clock.
int quitAfterDrop(int argc, char** argv, int quitMs)
{
    // First of all, so that it runs after every static object is gone.
    std::atexit(printExit);
    QApplication application(argc, argv);
    // As in the file manager, whose other windows stay: the page going does not quit.
    QApplication::setQuitOnLastWindowClosed(false);
    auto* shown = new ShownPage({phoneFile("a.jpg")});
    if (!dropUrls(shown->page, {QUrl::fromLocalFile(droppedFolder(kFiles))})) {
        return 1;
    }
    QTimer::singleShot(0, [shown] { delete shown; });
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
