// Folder batches that their senders do not finish as the file manager does, sent to the daemon's central object in a
// process of its own (paired-daemon, default settings): one bus connection per file with a long pause, and a last
// call that the busy daemon reads only after its sender gave up. A batch goes whole or is refused; no part of it is
// ever queued or reported done.
#include "daemonprocess.h"
#include "fixturefiles.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr int kFiles = 10;
constexpr int kFileBytes = 1000;
// The pause of the sending script before its fifth file.
constexpr int kPauseMs = 7000;
// Long enough for any step of a loaded machine.
constexpr int kStepMs = 120000;
const char kLastCallLate[] = "--last-call-late";

QString batchFile(int index)
{
    return QDir::homePath() + QStringLiteral("/batch/%1.bin").arg(index);
}

bool startPairedDaemon(DaemonProcess& daemon)
{
    return daemon.start() && daemon.waitForPairedPort(kStepMs) > 0 && daemon.isRunning();
}

// One uploadBatchFile call from a gdbus process of its own, as a script would make it; gdbus's exit code and output.
std::pair<int, QString> gdbusUploadBatchFile(const QString& uuid, const QString& file, bool last)
{
    QProcess gdbus;
    gdbus.setProcessChannelMode(QProcess::MergedChannels);
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                 QStringLiteral("com.vorlen.daemon"), QStringLiteral("--object-path"),
                 QStringLiteral("/daemon/fileservice"), QStringLiteral("--method"),
                 QStringLiteral("com.vorlen.daemon.fileservice.uploadBatchFile"), QStringLiteral("'%1'").arg(uuid),
                 QStringLiteral("'%1'").arg(file), QStringLiteral("0"),
                 last ? QStringLiteral("true") : QStringLiteral("false")});
    if (!gdbus.waitForFinished(kStepMs)) {
        return {-1, QStringLiteral("gdbus did not end")};
    }
    return {gdbus.exitCode(), QString::fromLocal8Bit(gdbus.readAll())};
}

} // namespace

class TestBatchCallers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (int i = 0; i < kFiles; ++i) {
            QVERIFY(writeFile(batchFile(i), QByteArray(kFileBytes, char('a' + i))));
        }
    }

    // Ten files, each from a gdbus process of its own, with a pause of 7 s before the fifth: either the daemon sends
    // all 10,000 bytes and reports the batch done, or it refuses the batch ("50004") and its sender's calls fail; it
    // never reports a part of it done.
    void oneConnectionPerCallWithAPause()
    {
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath());
        QVERIFY2(startPairedDaemon(daemon), qPrintable(daemon.log().right(2000)));
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        int failedCalls = 0;
        QString failures;
        for (int i = 0; i < kFiles; ++i) {
            if (i == 4) {
                QTest::qWait(kPauseMs);
            }
            const auto [code, output] = gdbusUploadBatchFile(uuid, batchFile(i), i == kFiles - 1);
            if (code != 0) {
                ++failedCalls;
                failures += output;
            }
        }
        QVERIFY(daemonCaughtUp(kStepMs));
        const QRegularExpression queued(QStringLiteral("result 120000 (\\d+) (\\d+)"));
        if (failedCalls == 0) {
            qInfo() << "the daemon took the whole batch";
            QVERIFY(QTest::qWaitFor([&] { return queued.match(daemon.log()).hasMatch(); }, kStepMs));
            const QRegularExpressionMatch batch = queued.match(daemon.log());
            QCOMPARE(batch.captured(2).toInt(), kFiles * kFileBytes);
            const QString done = QStringLiteral("result 50000 %1").arg(batch.captured(1));
            QVERIFY(QTest::qWaitFor([&] { return daemon.log().contains(done); }, kStepMs));
            QCOMPARE(daemon.log().count(QStringLiteral("phone POST /uploadfile")), kFiles);
        } else {
            qInfo() << "the daemon refused the batch:" << failures.left(300);
            // Every call after the drop is refused, the last one too.
            QCOMPARE(failedCalls, kFiles - 4);
            QVERIFY2(failures.contains(QStringLiteral("50004")), qPrintable(failures));
            QVERIFY(daemon.log().contains(QStringLiteral("result 50004")));
            QVERIFY(!queued.match(daemon.log()).hasMatch());
            QVERIFY(!daemon.log().contains(QStringLiteral("result 50000")));
            QVERIFY(!daemon.log().contains(QStringLiteral("phone POST /uploadfile")));
        }
        QCOMPARE(daemon.stopAndCountOpenBatches(kStepMs), 0);
    }

    // A sender's last call gets no answer from a daemon that is busy (stopped here) and the sender gives the batch up
    // by leaving the bus: the daemon, reading the call afterwards, drops the batch instead of sending it.
    void lastCallReadAfterItsSenderLeft()
    {
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath());
        QVERIFY2(startPairedDaemon(daemon), qPrintable(daemon.log().right(2000)));
        QProcess sender;
        sender.start(QCoreApplication::applicationFilePath(), {kLastCallLate});
        QVERIFY(QTest::qWaitFor([&sender] { return sender.canReadLine() || sender.state() == QProcess::NotRunning; },
                                kStepMs));
        QCOMPARE(sender.readLine().trimmed(), QByteArray("sent"));

        daemon.sendSignal(SIGSTOP);
        sender.write("go\n");
        QVERIFY(sender.waitForFinished(kStepMs));
        const QByteArray said = sender.readAll();
        daemon.sendSignal(SIGCONT);
        QCOMPARE(sender.exitCode(), 0);
        QVERIFY2(said.contains("no answer"), said.constData());

        const QString dropped = QStringLiteral("before its last file of batch");
        QVERIFY2(QTest::qWaitFor([&] { return daemon.log().contains(dropped); }, kStepMs),
                 qPrintable(daemon.log().right(2000)));
        QVERIFY(daemon.log().contains(QStringLiteral("was read; its %1 files are dropped").arg(kFiles - 1)));
        QVERIFY(daemonCaughtUp(kStepMs));
        QVERIFY(!daemon.log().contains(QStringLiteral("result 120000")));
        QCOMPARE(daemon.stopAndCountOpenBatches(kStepMs), 0);
    }
};

// The child of lastCallReadAfterItsSenderLeft: every file but the last, each answered; prints "sent", then on "go"
// makes the last call with a short time-out, prints "no answer" when it gets none, and leaves the bus by ending.
int lastCallLate(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QDBusInterface daemon(QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                          QStringLiteral("com.vorlen.daemon.fileservice"));
    daemon.setTimeout(kStepMs);
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (int i = 0; i < kFiles - 1; ++i) {
        if (daemon.call(QStringLiteral("uploadBatchFile"), uuid, batchFile(i), qulonglong(0), false).type() !=
            QDBusMessage::ReplyMessage) {
            return 1;
        }
    }
    std::printf("sent\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    daemon.setTimeout(500);
    const QDBusMessage last =
        daemon.call(QStringLiteral("uploadBatchFile"), uuid, batchFile(kFiles - 1), qulonglong(0), true);
    std::printf("%s\n", last.type() == QDBusMessage::ErrorMessage ? "no answer" : "answered");
    std::fflush(stdout);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], kLastCallLate) == 0) {
        return lastCallLate(argc, argv);
    }
    QCoreApplication application(argc, argv);
    TestBatchCallers test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_batch_callers.moc"
