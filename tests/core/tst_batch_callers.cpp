// Folder batches that their senders do not finish as the file manager does, sent to the daemon's central object in a
// process of its own (paired-daemon, default settings): one process per call that awaits no reply, one bus connection
// per file with a long pause, a last call that the busy daemon reads only after its sender left, and a batch whose
// daemon is killed in its middle on a bus that starts the daemon again. A batch whose files all came goes whole; one
// that is dropped is a failed upload of its folder, shown as one by the dock; no part of a batch is ever queued or
// reported done.
#include "backgroundqueue.h"
#include "daemonprocess.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "pairdeskwidget.h"
#include "phoneuploads.h"
#include "processmemory.h"
#include "promptwidget.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr int kFiles = 10;
constexpr int kFileBytes = 1000;
// The pause of the sending script before its fifth file.
constexpr int kPauseMs = 7000;
// Long enough for any step of a loaded machine.
constexpr int kStepMs = 120000;
const char kLastCallLate[] = "--last-call-late";
const char kUnreadBatches[] = "--unread-batches";
const char kUnfinishedCalls[] = "--unfinished-calls";

QString batchFile(int index, const QString& folder = QStringLiteral("batch"))
{
    return QDir::homePath() + QStringLiteral("/%1/%2.bin").arg(folder).arg(index);
}

bool startPairedDaemon(DaemonProcess& daemon)
{
    return daemon.start() && daemon.waitForPairedPort(kStepMs) > 0 && daemon.isRunning();
}

QString recordFile()
{
    return QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/pairdesk_transmission_record.db");
}

QStringList uploadBatchFileArguments(const QString& uuid, const QString& file, bool last)
{
    return {QStringLiteral("--session"),
            QStringLiteral("--dest=com.vorlen.daemon"),
            QStringLiteral("--type=method_call"),
            QStringLiteral("/daemon/fileservice"),
            QStringLiteral("com.vorlen.daemon.fileservice.uploadBatchFile"),
            QStringLiteral("string:") + uuid,
            QStringLiteral("string:") + file,
            QStringLiteral("uint64:0"),
            QStringLiteral("boolean:") + (last ? QStringLiteral("true") : QStringLiteral("false"))};
}

// A tool's exit code and output; -1 when it did not end in time.
std::pair<int, QString> runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(kStepMs)) {
        return {-1, program + QStringLiteral(" did not end")};
    }
    return {tool.exitCode(), QString::fromLocal8Bit(tool.readAll())};
}

// One uploadBatchFile call from a gdbus process of its own, as a script would make it; gdbus awaits the answer.
std::pair<int, QString> gdbusUploadBatchFile(const QString& uuid, const QString& file, bool last)
{
    return runTool(QStringLiteral("gdbus"),
                   {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                    QStringLiteral("com.vorlen.daemon"), QStringLiteral("--object-path"),
                    QStringLiteral("/daemon/fileservice"), QStringLiteral("--method"),
                    QStringLiteral("com.vorlen.daemon.fileservice.uploadBatchFile"), QStringLiteral("'%1'").arg(uuid),
                    QStringLiteral("'%1'").arg(file), QStringLiteral("0"),
                    last ? QStringLiteral("true") : QStringLiteral("false")});
}

// The resend of a failed folder row, as the history makes it: the row's task id and folder.
std::pair<int, QString> gdbusReUploadBatchFile(quint64 taskId, const QString& folder)
{
    return runTool(QStringLiteral("gdbus"),
                   {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                    QStringLiteral("com.vorlen.daemon"), QStringLiteral("--object-path"),
                    QStringLiteral("/daemon/fileservice"), QStringLiteral("--method"),
                    QStringLiteral("com.vorlen.daemon.fileservice.reUploadBatchFile"), QString::number(taskId),
                    QStringLiteral("'%1'").arg(folder), QStringLiteral("0")});
}

// The task id of the one failed upload ("50002") in a daemon's log; 0 when there is none or more than one.
quint64 failedUploadTask(const QString& log)
{
    const QString failed = QStringLiteral("result 50002 ");
    if (log.count(failed) != 1) {
        return 0;
    }
    return QRegularExpression(QStringLiteral("result 50002 (\\d+)")).match(log).captured(1).toULongLong();
}

QString recordStatus(quint64 taskId)
{
    return sqlite3Output(recordFile(),
                         QStringLiteral("select Status from pairdesk_record where TaskId = '%1'").arg(taskId));
}

// The queued batches in the daemon's log: task id and size of each "120000".
QList<std::pair<quint64, int>> queuedBatches(const QString& log)
{
    QList<std::pair<quint64, int>> batches;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("result 120000 (\\d+) (\\d+)")).globalMatch(log);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        batches.append({match.captured(1).toULongLong(), match.captured(2).toInt()});
    }
    return batches;
}

int recordedFiles(quint64 taskId)
{
    return sqlite3Output(recordFile(), QStringLiteral("select count(*) from pairdesk_batch_detail_record where "
                                                      "ParentTaskId = '%1'")
                                           .arg(taskId))
        .toInt();
}

// The activated daemon writes here: the bus's own output is not the test's to read.
QString activatedLog()
{
    return QDir::homePath() + QStringLiteral("/activated-daemon.log");
}

// Lets the bus start paired-daemon, with default settings, when a call comes for the daemon's name and nobody has it.
bool makeDaemonActivatable()
{
    const QString services = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/dbus-1/services");
    return QDir().mkpath(services) &&
           writeFile(services + QStringLiteral("/com.vorlen.daemon.service"),
                     QStringLiteral("[D-BUS Service]\nName=com.vorlen.daemon\nExec=/bin/sh -c 'exec %1 >>%2 2>&1'\n")
                         .arg(DaemonProcess::pairedDaemonPath(), activatedLog())
                         .toUtf8());
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// What says that a part of a batch went: queued, done or sent to the phone.
bool showsAPartSent(const QString& log)
{
    return log.contains(QStringLiteral("result 120000")) || log.contains(QStringLiteral("result 50000")) ||
           log.contains(QStringLiteral("phone POST /uploadfile"));
}

QStringList visiblePromptMessages()
{
    QStringList messages;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* prompt = qobject_cast<PromptWidget*>(widget);
        if (prompt && prompt->isVisible()) {
            messages.append(prompt->findChild<QLabel*>(QStringLiteral("messageLabel"))->text());
        }
    }
    return messages;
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

    // Eight batches of five files, each call from a dbus-send process of its own that ends as soon as the call is
    // written, the answer not awaited: the daemon often reads a call after its sender left. Each batch is queued
    // with its five files and sent whole.
    void oneProcessPerCallWithoutReplies()
    {
        constexpr int kBatches = 8;
        constexpr int kBatchFiles = 5;
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath());
        QVERIFY2(startPairedDaemon(daemon), qPrintable(daemon.log().right(2000)));
        for (int batch = 0; batch < kBatches; ++batch) {
            const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QString folder = QStringLiteral("script-%1").arg(batch);
            for (int i = 0; i < kBatchFiles; ++i) {
                QVERIFY(writeFile(batchFile(i, folder), QByteArray(kFileBytes, char('a' + i))));
                const auto [code, output] =
                    runTool(QStringLiteral("dbus-send"),
                            uploadBatchFileArguments(uuid, batchFile(i, folder), i == kBatchFiles - 1));
                QVERIFY2(code == 0, qPrintable(output));
            }
        }
        QVERIFY(daemonCaughtUp(kStepMs));
        QVERIFY2(QTest::qWaitFor([&] { return queuedBatches(daemon.log()).size() == kBatches; }, kStepMs),
                 qPrintable(daemon.log().right(3000)));
        for (const auto& [taskId, size] : queuedBatches(daemon.log())) {
            QCOMPARE(size, kBatchFiles * kFileBytes);
            QCOMPARE(recordedFiles(taskId), kBatchFiles);
            const QString done = QStringLiteral("result 50000 %1").arg(taskId);
            QVERIFY2(QTest::qWaitFor([&] { return daemon.log().contains(done); }, kStepMs),
                     qPrintable(daemon.log().right(3000)));
        }
        QCOMPARE(daemon.log().count(QStringLiteral("phone POST /uploadfile")), kBatches * kBatchFiles);
        QVERIFY(!daemon.log().contains(QStringLiteral("files are dropped")));
        QCOMPARE(daemon.stopAndCountOpenBatches(kStepMs), 0);
    }

    // Ten files, each from a gdbus process of its own, with a pause of 7 s before the fifth, beside a dock: the
    // daemon drops the batch while its sender pauses, and refuses the rest of it. The drop is one failed upload of
    // the folder, which the dock records as a failed row; nothing of the batch is queued or done, and no prompt
    // says that empty folders cannot be sent.
    void oneConnectionPerCallWithAPause()
    {
        QVERIFY(QFile::remove(recordFile()) || !QFile::exists(recordFile()));
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath());
        QVERIFY2(startPairedDaemon(daemon), qPrintable(daemon.log().right(2000)));
        PairdeskWidget dock;
        QTRY_VERIFY_WITH_TIMEOUT(dock.isPhoneConnected(), kStepMs);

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
        // Every call after the drop is refused, the last one too.
        QCOMPARE(failedCalls, kFiles - 4);
        QVERIFY2(failures.contains(QStringLiteral("was dropped")), qPrintable(failures));
        const QString log = daemon.log();
        QVERIFY2(log.contains(QStringLiteral("its 4 files are dropped")), qPrintable(log.right(3000)));
        QCOMPARE(log.count(QStringLiteral("result 50002")), 1);
        QVERIFY(!log.contains(QStringLiteral("result 50004")));
        QVERIFY(!showsAPartSent(log));

        const quint64 failedTask = failedUploadTask(log);
        const QString folder = QFileInfo(batchFile(0)).absolutePath();
        const QString failedRow = QStringLiteral("%1|FAIL|%2|%3").arg(failedTask).arg(4 * kFileBytes).arg(folder);
        QTRY_COMPARE_WITH_TIMEOUT(
            sqlite3Output(recordFile(), QStringLiteral("select TaskId, Status, Size, Info from pairdesk_record")),
            failedRow, kStepMs);
        QCOMPARE(visiblePromptMessages(), QStringList());

        // The failed row's resend: the folder goes whole, each file once, and the row is done.
        const auto [code, output] = gdbusReUploadBatchFile(failedTask, folder);
        QVERIFY2(code == 0, qPrintable(output));
        const QString done = QStringLiteral("result 50000 %1").arg(failedTask);
        QVERIFY2(QTest::qWaitFor([&] { return daemon.log().contains(done); }, kStepMs),
                 qPrintable(daemon.log().right(3000)));
        QCOMPARE(pairedDaemonUploads(daemon.log()), fileNamesIn(folder));
        QCOMPARE(fileNamesIn(folder).size(), kFiles);
        QCOMPARE(recordedFiles(failedTask), kFiles);
        QTRY_COMPARE_WITH_TIMEOUT(recordStatus(failedTask), QStringLiteral("SUCCEED"), kStepMs);
        QCOMPARE(daemon.stopAndCountOpenBatches(kStepMs), 0);
    }

    // The resend of a failed row whose batch recorded no file, when the folder is gone or holds no file, or no phone
    // is there: it fails at once, and the row is failed again, not left sending.
    void resendThatCannotGo_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("phoneThere");
        QTest::newRow("folder gone") << QDir::homePath() + QStringLiteral("/gone") << true;
        QTest::newRow("folder without files") << QDir::homePath() + QStringLiteral("/empty") << true;
        QTest::newRow("no phone") << QFileInfo(batchFile(0)).absolutePath() << false;
    }

    void resendThatCannotGo()
    {
        QFETCH(QString, folder);
        QFETCH(bool, phoneThere);
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/empty")));
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath());
        QVERIFY2(startPairedDaemon(daemon), qPrintable(daemon.log().right(2000)));
        if (!phoneThere) {
            const auto [code, output] = runTool(
                QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                          QStringLiteral("com.vorlen.daemon"), QStringLiteral("--object-path"),
                                          QStringLiteral("/daemon/fileservice"), QStringLiteral("--method"),
                                          QStringLiteral("com.vorlen.daemon.fileservice.interrupt"),
                                          QStringLiteral("true"), QStringLiteral("0")});
            QVERIFY2(code == 0, qPrintable(output));
            QVERIFY(daemonCaughtUp(kStepMs));
        }
        constexpr quint64 kTaskId = 1234567;
        const auto [code, output] = gdbusReUploadBatchFile(kTaskId, folder);
        QVERIFY2(code == 0, qPrintable(output));
        const QString failed = QStringLiteral("result 50001 %1").arg(kTaskId);
        QVERIFY2(QTest::qWaitFor([&] { return daemon.log().contains(failed); }, kStepMs),
                 qPrintable(daemon.log().right(3000)));
        QVERIFY(!showsAPartSent(daemon.log()));
        QCOMPARE(recordedFiles(kTaskId), 0);
        QCOMPARE(daemon.stopAndCountOpenBatches(kStepMs), 0);
    }

    // A sender's last call gets no answer from a daemon that is busy (stopped here) and the sender leaves the bus:
    // the daemon, reading the call afterwards, has every file of the batch and sends it whole.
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

        QVERIFY(daemonCaughtUp(kStepMs));
        QVERIFY2(QTest::qWaitFor([&] { return queuedBatches(daemon.log()).size() == 1; }, kStepMs),
                 qPrintable(daemon.log().right(2000)));
        const auto [taskId, size] = queuedBatches(daemon.log()).constFirst();
        QCOMPARE(size, kFiles * kFileBytes);
        const QString done = QStringLiteral("result 50000 %1").arg(taskId);
        QVERIFY(QTest::qWaitFor([&] { return daemon.log().contains(done); }, kStepMs));
        QCOMPARE(daemon.log().count(QStringLiteral("phone POST /uploadfile")), kFiles);
        QVERIFY(!daemon.log().contains(QStringLiteral("files are dropped")));
        QCOMPARE(daemon.stopAndCountOpenBatches(kStepMs), 0);
    }

    void daemonKilledInTheMiddleOfABatch_data()
    {
        QTest::addColumn<int>("killAfter");
        QTest::newRow("killed after its first files") << 1;
        QTest::newRow("killed after half the files") << 1000;
    }

    // The file manager's sender sends a batch of 2,000 files, beside a dock; the daemon is killed once it gathered some
    // of them, with room left in the sender's window, on a bus that starts a new daemon for calls that come after.
    // Neither daemon queues, sends or reports done any part of the batch; the sender logs every file as not sent; the
    // batch is one failed row of its folder, whose resend sends the folder whole, each file once.
    void daemonKilledInTheMiddleOfABatch()
    {
        QFETCH(int, killAfter);
        constexpr int kBatchFiles = 2000;
        QStringList files;
        for (int i = 0; i < kBatchFiles; ++i) {
            files.append(batchFile(i, QStringLiteral("killed")));
            QVERIFY(writeFile(files.last(), "x"));
        }
        const QString folder = QFileInfo(files.last()).absolutePath();
        QVERIFY(QFile::remove(recordFile()) || !QFile::exists(recordFile()));
        QFile::remove(activatedLog());
        QVERIFY(makeDaemonActivatable());
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath());
        // It stops itself there, so that the kill finds the batch in its middle however loaded the machine is.
        daemon.environment().insert(QStringLiteral("PAIRED_DAEMON_STOP_AT_GATHERED"), QString::number(killAfter));
        QVERIFY2(startPairedDaemon(daemon), qPrintable(daemon.log().right(2000)));
        PairdeskWidget dock;
        QTRY_VERIFY_WITH_TIMEOUT(dock.isPhoneConnected(), kStepMs);

        LogCapture log;
        BackgroundQueue queue;
        PhoneUploads::Senders senders;
        senders.nothingToSend = [] { QFAIL("a batch is not empty"); };
        senders.single = [](const QString&) { QFAIL("a batch goes as one"); };
        PhoneUploads::send(queue, files, senders);
        QVERIFY2(QTest::qWaitFor([&] { return daemon.log().contains(QStringLiteral("stopped at gathered")); }, kStepMs),
                 qPrintable(daemon.log().right(2000)));
        daemon.sendSignal(SIGKILL);
        QVERIFY(daemon.waitForExit(kStepMs));

        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("%1 files not sent").arg(kBatchFiles)), kStepMs);
        QVERIFY(!showsAPartSent(daemon.log()));
        QVERIFY(!daemon.log().contains(QStringLiteral("get batch task")));

        // The daemon that the bus started for the batch's last file, handed on unflagged, reports the failed batch,
        // before its phone is paired or after: the dock records one failed row of the folder.
        const QRegularExpression failedRow(
            QStringLiteral("^(\\d+)\\|FAIL\\|%1$").arg(QRegularExpression::escape(folder)));
        const auto records = [] {
            return sqlite3Output(recordFile(), QStringLiteral("select TaskId, Status, Info from pairdesk_record"));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(failedRow.match(records()).hasMatch(), qPrintable(records()), kStepMs);
        const quint64 failedTask = failedRow.match(records()).captured(1).toULongLong();
        QVERIFY(!showsAPartSent(readAll(activatedLog())));
        QVERIFY(!readAll(activatedLog()).contains(QStringLiteral("get batch task")));

        // The bus hands it calls once it took the name, before its phone is paired.
        QVERIFY2(QTest::qWaitFor([] { return readAll(activatedLog()).contains(QStringLiteral("ready")); }, kStepMs),
                 qPrintable(readAll(activatedLog()).right(2000)));
        const auto [code, output] = gdbusReUploadBatchFile(failedTask, folder);
        QVERIFY2(code == 0, qPrintable(output));
        const QString done = QStringLiteral("result 50000 %1").arg(failedTask);
        QVERIFY2(QTest::qWaitFor([&] { return readAll(activatedLog()).contains(done); }, kStepMs),
                 qPrintable(readAll(activatedLog()).right(2000)));
        QCOMPARE(pairedDaemonUploads(readAll(activatedLog())), fileNamesIn(folder));
        QTRY_COMPARE_WITH_TIMEOUT(recordStatus(failedTask), QStringLiteral("SUCCEED"), kStepMs);

        const QDBusReply<uint> pid =
            QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("com.vorlen.daemon"));
        QVERIFY(pid.isValid());
        QCOMPARE(::kill(pid_t(pid.value()), SIGTERM), 0);
        QVERIFY(
            QTest::qWaitFor([] { return readAll(activatedLog()).contains(QStringLiteral("open batches")); }, kStepMs));
        QVERIFY2(readAll(activatedLog()).contains(QStringLiteral("open batches 0")),
                 qPrintable(readAll(activatedLog()).right(2000)));
    }

    // One connection writes 300 calls, each a batch of its own, without awaiting an answer, and leaves the bus before
    // the daemon (stopped meanwhile) read them: the daemon drops them all in one go, its bus answers a cheap call
    // within 1 s all the while, and it grows by less than 32 MiB.
    void connectionLeavesWithBatchesUnread()
    {
        constexpr int kBatches = 300;
        constexpr qint64 kGrowthBoundKb = 32 * 1024;
        constexpr int kAnswerBoundMs = 1000;
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath());
        QVERIFY2(startPairedDaemon(daemon), qPrintable(daemon.log().right(2000)));
        QVERIFY(daemonCaughtUp(kStepMs));
        const qint64 residentBeforeKb = residentKb(daemon.pid());

        daemon.sendSignal(SIGSTOP);
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {kUnreadBatches, QString::number(kBatches)});
        QVERIFY(writer.waitForFinished(kStepMs));
        QCOMPARE(writer.readAllStandardOutput().trimmed(), QByteArray("written"));
        daemon.sendSignal(SIGCONT);

        QDBusInterface service(QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                               QStringLiteral("com.vorlen.daemon.fileservice"));
        service.setTimeout(kStepMs);
        qint64 longestMs = 0;
        QElapsedTimer clock;
        clock.start();
        while (daemon.log().count(QStringLiteral("result 50002")) < kBatches && clock.elapsed() < kStepMs) {
            QElapsedTimer call;
            call.start();
            QCOMPARE(service.call(QStringLiteral("getCheckCode")).type(), QDBusMessage::ReplyMessage);
            longestMs = std::max(longestMs, call.elapsed());
            QTest::qWait(50);
        }
        QCOMPARE(daemon.log().count(QStringLiteral("result 50002")), kBatches);
        qInfo() << "longest answer" << longestMs << "ms";
        QVERIFY2(longestMs < kAnswerBoundMs, qPrintable(QStringLiteral("an answer took %1 ms").arg(longestMs)));
        const qint64 growthKb = residentKb(daemon.pid()) - residentBeforeKb;
        qInfo() << "the daemon grew by" << growthKb << "kB";
        QVERIFY2(growthKb < kGrowthBoundKb, qPrintable(QStringLiteral("grew by %1 kB").arg(growthKb)));
        QVERIFY(!showsAPartSent(daemon.log()));
        QCOMPARE(daemon.stopAndCountOpenBatches(kStepMs), 0);
    }

    // What a connection keeps in the daemon with calls it never finishes (copy batches from the phone, fast-transfer
    // lists, folder batches) goes once it left the bus, and a second round of the same grows the daemon by little.
    void whatALeftCallerKeptGoes()
    {
        constexpr int kCalls = 20000;
        constexpr qint64 kSecondRoundBoundKb = 16 * 1024;
        DaemonProcess daemon(DaemonProcess::pairedDaemonPath());
        QVERIFY2(startPairedDaemon(daemon), qPrintable(daemon.log().right(2000)));
        qint64 afterFirstKb = 0;
        for (int round = 1; round <= 2; ++round) {
            QProcess writer;
            writer.start(QCoreApplication::applicationFilePath(), {kUnfinishedCalls, QString::number(kCalls)});
            QVERIFY(writer.waitForFinished(kStepMs));
            QCOMPARE(writer.readAllStandardOutput().trimmed(), QByteArray("written"));
            const QString released = QStringLiteral("the %1 files of batch").arg(kCalls);
            QVERIFY2(QTest::qWaitFor([&] { return daemon.log().count(released) == round; }, kStepMs),
                     qPrintable(daemon.log().right(2000)));
            QVERIFY2(daemon.log().count(QStringLiteral("what it kept unfinished goes: 3 batches or lists")) == round,
                     qPrintable(daemon.log().right(2000)));
            QVERIFY(daemonCaughtUp(kStepMs));
            if (round == 1) {
                afterFirstKb = residentKb(daemon.pid());
            }
        }
        const qint64 secondRoundKb = residentKb(daemon.pid()) - afterFirstKb;
        qInfo() << "the second round grew the daemon by" << secondRoundKb << "kB";
        QVERIFY2(secondRoundKb < kSecondRoundBoundKb, qPrintable(QStringLiteral("grew by %1 kB").arg(secondRoundKb)));
        QVERIFY(!showsAPartSent(daemon.log()));
        QCOMPARE(daemon.stopAndCountOpenBatches(kStepMs), 0);
    }

    // A path or name longer than the system allows is refused at once with a bus error, whatever the call.
    void overlongPathsAreRefused_data()
    {
        const QString longPath = QStringLiteral("/") + QString(PATH_MAX, QLatin1Char('a'));
        const QString longName = QDir::homePath() + QStringLiteral("/") + QString(NAME_MAX + 1, QLatin1Char('b'));
        const auto uuid = [] { return QStringLiteral("'%1'").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)); };
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("uploadBatchFile, long path")
            << "uploadBatchFile" << QStringList{uuid(), QStringLiteral("'%1'").arg(longPath), "0", "false"};
        QTest::newRow("uploadBatchFile, long name")
            << "uploadBatchFile" << QStringList{uuid(), QStringLiteral("'%1'").arg(longName), "0", "false"};
        QTest::newRow("uploadBatchFile, long batch id")
            << "uploadBatchFile"
            << QStringList{QStringLiteral("'%1'").arg(QString(NAME_MAX + 1, QLatin1Char('c'))), "'/tmp/x'", "0",
                           "false"};
        QTest::newRow("downloadCopyFile")
            << "downloadCopyFile"
            << QStringList{uuid(), QStringLiteral("'%1'").arg(longPath), "'/tmp/x'", "0", "false"};
        QTest::newRow("fastTrans") << "fastTrans" << QStringList{QStringLiteral("'%1'").arg(longName), uuid(), "2"};
        QTest::newRow("uploadFile") << "uploadFile" << QStringList{QStringLiteral("'%1'").arg(longPath), "0"};
        QTest::newRow("renameFile") << "renameFile"
                                    << QStringList{"'/DCIM/a.jpg'",
                                                   QStringLiteral("'%1'").arg(QString(NAME_MAX + 1, 'd')), "0"};
    }

    void overlongPathsAreRefused()
    {
        QFETCH(QString, method);
        QFETCH(QStringList, arguments);
        if (!m_refusingDaemon) {
            m_refusingDaemon = std::make_unique<DaemonProcess>(DaemonProcess::pairedDaemonPath());
            QVERIFY2(startPairedDaemon(*m_refusingDaemon), qPrintable(m_refusingDaemon->log().right(2000)));
        }
        const auto [code, output] =
            runTool(QStringLiteral("gdbus"),
                    QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                QStringLiteral("com.vorlen.daemon"), QStringLiteral("--object-path"),
                                QStringLiteral("/daemon/fileservice"), QStringLiteral("--method"),
                                QStringLiteral("com.vorlen.daemon.fileservice.") + method} +
                        arguments);
        QVERIFY2(code != 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("InvalidArgs")), qPrintable(output));
        QVERIFY(!showsAPartSent(m_refusingDaemon->log()));
        QVERIFY(m_refusingDaemon->log().size() < 100000);
    }

    void cleanupTestCase()
    {
        if (m_refusingDaemon) {
            QCOMPARE(m_refusingDaemon->stopAndCountOpenBatches(kStepMs), 0);
        }
    }

private:
    std::unique_ptr<DaemonProcess> m_refusingDaemon;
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

QDBusMessage daemonCall(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                                       QStringLiteral("com.vorlen.daemon.fileservice"), method);
    call.setArguments(arguments);
    return call;
}

// The calls sent without awaiting their answers reach the bus before the process ends: a call awaited after them
// goes out after them.
void flushToTheBus(const QDBusConnection& bus)
{
    bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    std::printf("written\n");
    std::fflush(stdout);
}

// The child of connectionLeavesWithBatchesUnread: count uploadBatchFile calls on one connection, each a batch of its
// own, none flagged last and no answer awaited; prints "written" and leaves the bus by ending.
int unreadBatches(int argc, char** argv, int count)
{
    QCoreApplication application(argc, argv);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    for (int i = 0; i < count; ++i) {
        bus.send(daemonCall(QStringLiteral("uploadBatchFile"),
                            {QUuid::createUuid().toString(QUuid::WithoutBraces), batchFile(0), qulonglong(0), false}));
    }
    flushToTheBus(bus);
    return 0;
}

// The child of whatALeftCallerKeptGoes: on one connection, count files of a copy batch and of a fast-transfer list,
// neither finished, and one file of a folder batch, no answer awaited; prints "written" and leaves the bus by ending.
int unfinishedCalls(int argc, char** argv, int count)
{
    QCoreApplication application(argc, argv);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QString copyBatch = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString list = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("picture-%1.jpg").arg(i);
        bus.send(daemonCall(QStringLiteral("downloadCopyFile"),
                            {copyBatch, QStringLiteral("/DCIM/Camera/") + name,
                             QDir::homePath() + QStringLiteral("/copies/") + name, qulonglong(0), false}));
        bus.send(daemonCall(QStringLiteral("fastTrans"),
                            {QDir::homePath() + QStringLiteral("/shared/") + name, list, count + 1}));
    }
    bus.send(daemonCall(QStringLiteral("uploadBatchFile"),
                        {QUuid::createUuid().toString(QUuid::WithoutBraces), batchFile(0), qulonglong(0), false}));
    flushToTheBus(bus);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], kLastCallLate) == 0) {
        return lastCallLate(argc, argv);
    }
    if (argc == 3 && qstrcmp(argv[1], kUnreadBatches) == 0) {
        return unreadBatches(argc, argv, std::atoi(argv[2]));
    }
    if (argc == 3 && qstrcmp(argv[1], kUnfinishedCalls) == 0) {
        return unfinishedCalls(argc, argv, std::atoi(argv[2]));
    }
    QApplication application(argc, argv);
    TestBatchCallers test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_batch_callers.moc"
