// SIGINT while the daemon waits on a peer, on the user or on a search, or while a phone floods it with texts: it
// exits at once with 0. The daemon runs in a child of this program (--serve <wait>): the central object paired with the
// fake phone, quit by the termination signals as the daemon's own process is, then shut down.
#include "core/daemonapplication.h"
#include "core/daemonmain.h"
#include "core/rofileservice.h"
#include "core/terminationsignals.h"
#include "discovery/fasttransmanager.h"
#include "discovery/mqttthread.h"
#include "discovery/taskfactory.h"
#include "discovery/threadpool.h"
#include "fixturefiles.h"
#include "mqttthreadtestaccess.h"
#include "phonelink/rotransservice.h"
#include "processmemory.h"
#include "rawpeer.h"
#include "sessionharness.h"
#include "utils/crypto.h"
#include "utils/randomids.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Every wait below would last this long without the stop.
constexpr int kWaitMs = 20000;
constexpr int kExitLimitMs = 3000;
// How long the child may take to start paired and reach the wait it announces: a loaded machine takes far longer
// than the few seconds of a quiet one, and each wait for a step ends as the step comes.
constexpr int kStartMs = 60000;
const char kWaiting[] = "waiting";
const QString kTunnelPeer = QStringLiteral("c0ffee00c0ffee00c0ffee00c0ffee00");

// How long the phone floods the daemon with texts, shortened from the half minute of a real flood: the bound holds
// from the first seconds on.
constexpr int kFloodMs = 8000;
constexpr int kFloodSenders = 16;
constexpr int kFloodTextBytes = 7900 * 1024;

void announceWaiting()
{
    std::puts(kWaiting);
    std::fflush(stdout);
}

// Announces the wait once started() holds; false when it never does.
bool announceWhen(const std::function<bool()>& started)
{
    if (!QTest::qWaitFor(started, kStartMs)) {
        return false;
    }
    announceWaiting();
    return true;
}

// Sends the phone's texts to port until done, each on a connection of its own; counts the answers 200 and the
// others.
void sendTexts(quint16 port, const QByteArray& body, const std::atomic_bool& done, std::atomic_int& accepted,
               std::atomic_int& refused)
{
    while (!done) {
        const QByteArray ticket =
            requestTicket(SessionHarness::kPhoneKey, SessionHarness::kPhoneHostId, QDateTime::currentSecsSinceEpoch())
                .toUtf8();
        RawPeer phone;
        if (!phone.connectTcp(port) || !phone.startTls()) {
            ++refused;
            continue;
        }
        phone.send(requestHead("POST", "/sharetext",
                               {"X-KESH-Version: 13", "X-KESH-Ticket: " + ticket, "Content-Type: text/json",
                                "Content-Length: " + QByteArray::number(body.size())}) +
                   body);
        ++(phone.readStatus(10000) == 200 ? accepted : refused);
    }
}

// The phone never answers requests on path; the child announces the wait once the first one arrived.
void silentPhoneRoute(FakePhone& phone, const QByteArray& method, const QByteArray& path)
{
    phone.setReply(method, path, FakeReply::silence());
    phone.setObserver([path](const FakeRequest& request) {
        if (request.path == path) {
            announceWaiting();
        }
    });
}

bool isTunnelWait(const QString& wait)
{
    return wait.startsWith(QLatin1String("tunnel"));
}

void setPeerFlags(std::initializer_list<bool MqttDevice::*> flags)
{
    MqttThread::deviceMap.update(kTunnelPeer, [&flags](MqttDevice& device) {
        for (bool MqttDevice::*flag : flags) {
            device.*flag = true;
        }
    });
}

// An offer to a peer that only the cloud lists: the sender negotiates a tunnel, answered here in the peer's stead up
// to the row's wait, and then pings the peer through it.
bool startTunnelWait(SessionHarness& harness, const QString& wait)
{
    const QString pingLog = QDir::homePath() + QStringLiteral("/ping.log");
    qputenv("FAKE_PING_LOG", pingLog.toLocal8Bit());
    MqttDevice peer;
    peer.deviceId = kTunnelPeer;
    peer.deviceName = QStringLiteral("far desktop");
    peer.deviceType = QStringLiteral("pc_nexo");
    peer.serviceIp = QStringLiteral("10.99.0.2");
    peer.servicePort = QStringLiteral("43210");
    peer.pv = QStringLiteral("13");
    MqttThread::running = true;
    MqttThread::deviceMap.replace({{kTunnelPeer, peer}});
    int peers = 0;
    const QString file = QDir::homePath() + QStringLiteral("/offered.txt");
    if (!FastTransManager::instance()->searchPeers(peers, false, TransportStop()).contains(kTunnelPeer) ||
        !writeFile(file, QByteArray("offered")) ||
        !harness.transport(1).handoutTask(
            {uniqueTimestampMs(), ETT_ZidedurEdedeCommit, QStringList{file}, QStringLiteral("1"), 0, kTunnelPeer}) ||
        !QTest::qWaitFor([] { return MqttThreadTestAccess::getIpRequested(); }, kStartMs)) {
        return false;
    }
    setPeerFlags({&MqttDevice::pcIpReceived});
    if (!QTest::qWaitFor([] { return MqttThreadTestAccess::n2nIpRequested(); }, kStartMs)) {
        return false;
    }
    if (wait == QLatin1String("tunnel status")) {
        announceWaiting();
        return true;
    }
    setPeerFlags({&MqttDevice::statusOneSeen, &MqttDevice::statusTwoSeen});
    return announceWhen([pingLog] { return QFile::exists(pingLog); });
}

// Starts the wait the row names; what must outlive it is kept in keep.
bool startWait(SessionHarness& harness, const QString& wait, std::unique_ptr<HttpsCall>& keep)
{
    RoFileService& service = harness.service();
    if (wait == QLatin1String("listing")) {
        silentPhoneRoute(harness.phone(), "GET", "/listcatalog");
        service.listCatalog(QStringLiteral("/DCIM"), 7);
        return true;
    }
    if (wait == QLatin1String("texts")) {
        // Only the daemon keeps the texts: the harness's record of the transport's signals would keep each whole.
        QObject::disconnect(&harness.transport(1), nullptr, &harness.transportEvents(), nullptr);
        std::printf("port %d\n", harness.port());
        announceWaiting();
        return true;
    }
    if (wait == QLatin1String("upload")) {
        harness.phone().setReply("POST", "/breakpointTransmission", phoneReply(200, "{}", {{"offSet", "0"}}));
        silentPhoneRoute(harness.phone(), "POST", "/uploadfile");
        const QString file = QDir::homePath() + QStringLiteral("/report.pdf");
        if (!writeFile(file, QByteArray(300 * 1024, 'r'))) {
            return false;
        }
        service.uploadFile(file, 7);
        return true;
    }
    if (wait == QLatin1String("offer retry")) {
        // The peer is the fake phone, busy with another offer: the sender pauses before offering again.
        harness.phone().setReply("POST", "/zidedurededecommit", phoneReply(423));
        harness.phone().setObserver([](const FakeRequest& request) {
            if (request.path == "/zidedurededecommit") {
                announceWaiting();
            }
        });
        int peers = 0;
        FastTransManager::instance()->searchPeers(peers, false, TransportStop());
        const QString file = QDir::homePath() + QStringLiteral("/offered.txt");
        return peers == 1 && writeFile(file, QByteArray("offered")) &&
               harness.transport(1).handoutTask({uniqueTimestampMs(), ETT_ZidedurEdedeCommit, QStringList{file},
                                                 QStringLiteral("1"), 0, SessionHarness::kPhoneHostId});
    }
    if (wait == QLatin1String("mdns pass") || wait == QLatin1String("cloud list")) {
        // The search's mDNS pass lasts the whole wait, or the cloud's list never completes.
        if (wait == QLatin1String("mdns pass")) {
            harness.mdns().setAnswerDelayMs(kWaitMs);
        } else {
            MqttThread::running = true;
            MqttThread::devListDone = false;
        }
        const int queries = harness.mdns().queryCount();
        harness.transport(1).handoutTask({uniqueTimestampMs(), ETT_FastTrans, QString(), QString(), 0, {}});
        return announceWhen([&harness, queries] { return harness.mdns().queryCount() > queries; });
    }
    if (isTunnelWait(wait)) {
        return startTunnelWait(harness, wait);
    }
    if (wait == QLatin1String("commit delay")) {
        // The process's task pool runs the commit, which waits before the transfer starts; the pool stops as the
        // process ends.
        if (ThreadPool::instance()->initialize() != 0) {
            return false;
        }
        TaskFactory::instance()->createTask(QStringLiteral("fastTransCommit"),
                                            {{QStringLiteral("devHostId"), SessionHarness::kPhoneHostId}});
        return announceWhen([] { return ThreadPool::instance()->queuedTaskArgs().isEmpty(); });
    }
    for (int instance = 1; instance <= 3; ++instance) {
        QObject::connect(&harness.transport(instance), &RoTransService::sigQuiklyShareCommitRequest,
                         &harness.transport(instance), &announceWaiting, Qt::DirectConnection);
    }
    const QStringList headers{QStringLiteral("ZidedurEdede-Version: 13"),
                              QStringLiteral("ZidedurEdede-Taskid: %1").arg(uniqueTimestampMs()),
                              QStringLiteral("ZidedurEdede-Ticket: t1"), QStringLiteral("ZidedurEdede-FileNum: 1"),
                              QStringLiteral("ZidedurEdede-Devname: pc")};
    keep = std::make_unique<HttpsCall>(harness.port(), "POST", QStringLiteral("/zidedurededecommit"), headers,
                                       QByteArray("filesType=3"));
    return true;
}

// The child: serves until a termination signal, as the daemon's process does; 2 when the wait could not start.
int serve(int argc, char** argv, const QString& wait)
{
    prepareDaemonProcess();
    DaemonApplication application(argc, argv);
    // Before the wait is announced, as the daemon's process does before it serves: a SIGINT sent right after the
    // announcement would otherwise end the child by its default action, or be lost where SIGINT is ignored.
    const TerminationSignals quitOnSignal;
    // The tunnel's waits are unscaled (about 50 s each) so that the answers given in the peer's stead count at once.
    SessionHarness::loadSettings(
        QStringLiteral("[timers]\nphoneRequestTimeoutMs=%1\nuserAnswerWaitMs=%1\n"
                       "shareRetryDelayMs=%1\nshareRetryWindowMs=%1\n"
                       "fastTransCommitDelayMs=%1\nn2nWaitScale=%2\ntunnelPingIntervalMs=%1\n"
                       "uploadEndPauseBytesPerSecond=1000\n[paths]\npingProgram=%3/tests/fakes/fake_ping/fake_ping\n")
            .arg(kWaitMs)
            .arg(isTunnelWait(wait) ? 1 : 100)
            .arg(QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR"))));
    // Offers from the local network reach the user.
    writeConnectSetting(QStringLiteral("2"), QStringLiteral("1"));
    SessionHarness harness;
    std::unique_ptr<HttpsCall> offer;
    if (!harness.startPaired() || !startWait(harness, wait, offer)) {
        return 2;
    }
    const int code = QApplication::exec();
    harness.service().shutdown();
    return code;
}

// Starts this program again serving wait; its output up to the announcement of the wait, empty without one.
QByteArray startServing(QProcess& daemon, const QString& wait)
{
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), wait});
    QByteArray output;
    const bool ended = QTest::qWaitFor(
        [&] {
            output += daemon.readAllStandardOutput();
            return output.contains(kWaiting) || daemon.state() == QProcess::NotRunning;
        },
        kStartMs);
    return ended && output.contains(kWaiting) ? output : QByteArray();
}

// True once the bus has read every text the daemon was answered for. The daemon hands them on before it ends, and the
// bus takes seconds to read their megabytes on a loaded machine: waited for here, the stop is timed alone. A call's
// answer leaves after the texts relayed before it, on the same connection.
bool textsReachedTheBus()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
        QStringLiteral("com.vorlen.daemon.fileservice"), QStringLiteral("transferHistory"));
    call << qulonglong(0);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, kStartMs).type() == QDBusMessage::ReplyMessage;
}

// Milliseconds from SIGINT to the daemon's exit; -1 unless it exited normally with 0.
qint64 exitMsAfterSigint(QProcess& daemon)
{
    QElapsedTimer stopping;
    stopping.start();
    ::kill(pid_t(daemon.processId()), SIGINT);
    const bool exited = daemon.waitForFinished(kWaitMs);
    const qint64 elapsed = stopping.elapsed();
    return exited && daemon.exitStatus() == QProcess::NormalExit && daemon.exitCode() == 0 ? elapsed : -1;
}

} // namespace

class TestDaemonStop : public QObject
{
    Q_OBJECT

private slots:
    // The daemon closes the connections of the texts it refuses while they still send.
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }

    void sigintEndsEveryWait_data()
    {
        QTest::addColumn<QString>("wait");
        QTest::newRow("worker waits on a phone that never answers") << QStringLiteral("listing");
        QTest::newRow("upload waits for its reply") << QStringLiteral("upload");
        QTest::newRow("offer waits for the user") << QStringLiteral("offer");
        QTest::newRow("offer waits to be made again") << QStringLiteral("offer retry");
        QTest::newRow("peer search waits for mDNS answers") << QStringLiteral("mdns pass");
        QTest::newRow("peer search waits for the cloud's list") << QStringLiteral("cloud list");
        QTest::newRow("fast-transfer commit waits to start") << QStringLiteral("commit delay");
        QTest::newRow("tunnel waits for the peer's status") << QStringLiteral("tunnel status");
        QTest::newRow("tunnel waits for the peer's ping") << QStringLiteral("tunnel ping");
    }

    void sigintEndsEveryWait()
    {
        QFETCH(QString, wait);
        QProcess daemon;
        QVERIFY(!startServing(daemon, wait).isEmpty());

        const qint64 elapsed = exitMsAfterSigint(daemon);
        QVERIFY2(elapsed >= 0 && elapsed < kExitLimitMs, qPrintable(QStringLiteral("exited after %1 ms").arg(elapsed)));
    }

    // Sixteen connections of the phone send texts of 7.9 MiB as fast as they can while nobody on the bus listens:
    // the texts that do not fit among those waiting for the bus are refused, memory stays bounded, and SIGINT still
    // ends the daemon at once.
    void textFloodStaysBounded()
    {
        QProcess daemon;
        const QByteArray output = startServing(daemon, QStringLiteral("texts"));
        const QByteArray portLine = output.mid(output.indexOf("port ") + 5);
        const quint16 port = quint16(portLine.left(portLine.indexOf('\n')).toUInt());
        QVERIFY2(port != 0, output.constData());
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("text"), QString(kFloodTextBytes, QLatin1Char('t'))},
                                      {QStringLiteral("id"), 7}})
                .toJson(QJsonDocument::Compact);
        const qint64 before = peakResidentKb(daemon.processId());

        std::atomic_bool done{false};
        std::atomic_int accepted{0};
        std::atomic_int refused{0};
        std::vector<std::thread> senders;
        for (int i = 0; i < kFloodSenders; ++i) {
            senders.emplace_back([&] { sendTexts(port, body, done, accepted, refused); });
        }
        QTest::qWait(kFloodMs);
        done = true;
        for (std::thread& sender : senders) {
            sender.join();
        }
        const qint64 grownKb = peakResidentKb(daemon.processId()) - before;
        qInfo() << "texts accepted:" << accepted << "refused:" << refused << "peak growth:" << grownKb << "kB";
        QVERIFY(textsReachedTheBus());

        const qint64 elapsed = exitMsAfterSigint(daemon);
        QVERIFY(accepted > 0);
        QVERIFY(refused > 0);
        QVERIFY2(grownKb < 128 * 1024, qPrintable(QStringLiteral("%1 kB").arg(grownKb)));
        QVERIFY2(elapsed >= 0 && elapsed < kExitLimitMs, qPrintable(QStringLiteral("exited after %1 ms").arg(elapsed)));
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--serve") == 0) {
        return serve(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    QApplication application(argc, argv);
    TestDaemonStop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_daemon_stop.moc"
