// The cloud's remote peers without a session: the device-list wait, the ping through the tunnel with fake_ping and
// the system's ping at their interval, and the refusals for devices the list lacks.
#include "discovery/cloudpeersource.h"
#include "discovery/mqttthread.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "utils/daemonsettings.h"
#include "utils/transportstop.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <functional>
#include <thread>

namespace {

const QString kPeer = QStringLiteral("B");
constexpr int kPingIntervalMs = 40;
// Far beyond the test's bound, so that only the stop can end a run within it.
constexpr int kLongPingWaitMs = 30000;
// A run that never answers is ended after this; far beyond what a loaded machine takes to start fake_ping.
constexpr int kPingWaitMs = 20000;
// A full wait for the device list: ten polls of 200 ms, unscaled, so that a loaded machine's lag does not reach it.
constexpr int kListWaitMs = 2000;

MqttDevice peer(const QString& serviceIp)
{
    MqttDevice device;
    device.deviceId = kPeer;
    device.deviceType = QStringLiteral("pc_nexo");
    device.serviceIp = serviceIp;
    device.servicePort = QStringLiteral("43210");
    device.pv = QStringLiteral("13");
    return device;
}

QString fakePing()
{
    return QString::fromLocal8Bit(qgetenv("PAIRDESK_BUILD_DIR")) + QStringLiteral("/tests/fakes/fake_ping/fake_ping");
}

// Runs end from another thread once begun() holds, 300 ms later: the wait under test has begun however slowly the
// machine started it.
std::thread endOnceBegun(std::function<bool()> begun, std::function<void()> end)
{
    return std::thread([begun = std::move(begun), end = std::move(end)] {
        while (!begun()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        end();
    });
}

} // namespace

class TestCloudPeerSource : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        MqttThread::running = false;
        MqttThread::devListDone = false;
        MqttThread::devListRequested = false;
        MqttThread::deviceMap.clear();
        qunsetenv("FAKE_PING_SCRIPT");
        qputenv("FAKE_PING_LOG", m_folder.filePath("ping.log").toLocal8Bit());
        QFile::remove(m_folder.filePath("ping.log"));
    }

    void reachable_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("attempts");
        QTest::newRow("a reply with its ttl")
            << fakePing() << "10.99.0.2" << QByteArray("0\n64 bytes from 10.99.0.2: icmp_seq=1 ttl=64 time=0.1 ms\n")
            << true << 1;
        QTest::newRow("TTL in capitals, whatever the status")
            << fakePing() << "10.99.0.2" << QByteArray("1\nReply from 10.99.0.2: bytes=32 time<1ms TTL=128\n") << true
            << 1;
        QTest::newRow("status 0 without output") << fakePing() << "10.99.0.2" << QByteArray("0\n") << true << 1;
        QTest::newRow("silent failure: 20 attempts") << fakePing() << "10.99.0.2" << QByteArray("1\n") << false << 20;
        QTest::newRow("an address that is an option: no ping")
            << fakePing() << "-c1" << QByteArray("0\n") << false << 0;
        QTest::newRow("the system's ping to this computer") << "ping"
                                                            << "127.0.0.1" << QByteArray() << true << 0;
    }

    void reachable()
    {
        QFETCH(QString, program);
        QFETCH(QString, address);
        QFETCH(QByteArray, script);
        QFETCH(bool, answers);
        QFETCH(int, attempts);
        loadSettings(program);
        if (!script.isEmpty()) {
            writePingScript(script);
        }
        MqttThread::deviceMap.replace({{kPeer, peer(address)}});
        MqttThread::running = true;
        LogCapture log;
        QElapsedTimer elapsed;
        elapsed.start();

        QCOMPARE(CloudPeerSource().reachable(kPeer, m_going), answers);

        QCOMPARE(log.contains("can not ping the n2n dev;"), !answers);
        const QStringList runs = pingRuns();
        if (program == fakePing()) {
            QCOMPARE(runs.size(), attempts);
            for (const QString& run : runs) {
                QCOMPARE(run, "-n -c 1 -W 1 " + address);
            }
            // Pings that fail at once still keep their interval.
            QVERIFY(elapsed.elapsed() >= qMax(0, attempts - 1) * kPingIntervalMs);
        }
    }

    // The end of the cloud session ends the pings, as it ends the tunnel's negotiation.
    void pingsEndWithTheSession()
    {
        loadSettings(fakePing(), 60000);
        MqttThread::deviceMap.replace({{kPeer, peer("10.99.0.2")}});
        MqttThread::running = true;
        LogCapture log;
        QElapsedTimer elapsed;
        elapsed.start();
        std::thread sessionEnd =
            endOnceBegun([this] { return !pingRuns().isEmpty(); }, [] { MqttThread::running = false; });

        const bool answered = CloudPeerSource().reachable(kPeer, m_going);
        sessionEnd.join();

        QVERIFY(!answered);

        QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(pingRuns().size(), 1);
        QVERIFY(log.contains("can not ping the n2n dev;"));
    }

    // The transport's stop ends the pings, between runs as during one: a run that has not answered is ended.
    void stopEndsThePings_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("between runs") << QByteArray("1\n");
        QTest::newRow("during a run") << QByteArray("1 30000\n");
    }

    void stopEndsThePings()
    {
        QFETCH(QByteArray, script);
        loadSettings(fakePing(), 60000, 0.01, kLongPingWaitMs);
        writePingScript(script);
        MqttThread::deviceMap.replace({{kPeer, peer("10.99.0.2")}});
        MqttThread::running = true;
        LogCapture log;
        TransportStop stop;
        QElapsedTimer elapsed;
        elapsed.start();
        std::thread stopping = endOnceBegun([this] { return !pingRuns().isEmpty(); }, [&stop] { stop.stop(); });

        const bool answered = CloudPeerSource().reachable(kPeer, stop);
        stopping.join();

        QVERIFY(!answered);
        // A run is given 30 s and the interval between runs is a minute here; the stop comes 300 ms into the first.
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(pingRuns().size(), 1);
        QVERIFY(log.contains("can not ping the n2n dev;"));
    }

    void devices_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("wait");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("timeOut");
        QTest::newRow("no session: none at once") << false << false << true << QStringList() << false;
        QTest::newRow("list complete") << true << true << true << QStringList{kPeer} << false;
        QTest::newRow("list never completes") << true << false << true << QStringList() << true;
        QTest::newRow("without waiting: as it stands") << true << false << false << QStringList{kPeer} << false;
    }

    void devices()
    {
        QFETCH(bool, running);
        QFETCH(bool, done);
        QFETCH(bool, wait);
        QFETCH(QStringList, listed);
        QFETCH(bool, timeOut);
        loadSettings(fakePing(), kPingIntervalMs, 1.0);
        MqttThread::deviceMap.replace({{kPeer, peer("10.99.0.2")}});
        MqttThread::running = running;
        MqttThread::devListDone = done;
        LogCapture log;
        CloudPeerSource source;
        source.requestDeviceList();
        QVERIFY(MqttThread::devListRequested);
        QElapsedTimer elapsed;
        elapsed.start();

        QStringList ids;
        const TransportStop going;
        if (!wait || source.awaitDeviceList(going)) {
            for (const MqttDevice& device : source.devices()) {
                ids.append(device.deviceId);
            }
        }

        QCOMPARE(ids, listed);
        QCOMPARE(log.contains("n2n search time out;"), timeOut);
        // The whole wait and not much more, or well within it.
        const qint64 ms = elapsed.elapsed();
        QVERIFY2(timeOut ? ms >= kListWaitMs && ms < 5 * kListWaitMs : ms < kListWaitMs / 2,
                 qPrintable(QString::number(ms)));
    }

    // The transport's stop ends the wait for the list at once, not after its next poll.
    void stopEndsTheListWait()
    {
        loadSettings(fakePing(), kPingIntervalMs, 100.0);
        MqttThread::running = true;
        MqttThread::devListDone = false;
        LogCapture log;
        TransportStop stop;
        QElapsedTimer elapsed;
        elapsed.start();
        std::thread stopping = endOnceBegun([] { return true; }, [&stop] { stop.stop(); });

        const bool listed = CloudPeerSource().awaitDeviceList(stop);
        stopping.join();

        QVERIFY(!listed);
        QVERIFY(!log.contains("n2n search time out;"));
        // One poll lasts 20 s here.
        QVERIFY2(elapsed.elapsed() < 3000, qPrintable(QString::number(elapsed.elapsed())));
    }

    void unlistedDevices()
    {
        loadSettings(fakePing());
        CloudPeerSource source;
        QString url = QStringLiteral("unchanged");
        QVERIFY(!source.hasDevice(kPeer));
        QVERIFY(!source.openTunnel(kPeer, url, m_going));
        QCOMPARE(url, QStringLiteral("unchanged"));
        QVERIFY(!source.stopPeerN2n(kPeer, m_going));
        MqttThread::deviceMap.replace({{kPeer, peer("10.99.0.2")}});
        QVERIFY(source.hasDevice(kPeer));
        // Without a session nothing is negotiated and nothing waits.
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!source.openTunnel(kPeer, url, m_going));
        QVERIFY(!source.stopPeerN2n(kPeer, m_going));
        QVERIFY(elapsed.elapsed() < 1000);
    }

private:
    void loadSettings(const QString& program, int pingIntervalMs = kPingIntervalMs, double waitScale = 0.01,
                      int pingWaitMs = kPingWaitMs)
    {
        DaemonSettings::load(writeDaemonSettings(QStringLiteral("[paths]\npingProgram=%1\n[timers]\nn2nWaitScale=%3\n"
                                                                "tunnelPingIntervalMs=%2\ntunnelPingWaitMs=%4\n")
                                                     .arg(program)
                                                     .arg(pingIntervalMs)
                                                     .arg(waitScale)
                                                     .arg(pingWaitMs)));
    }

    void writePingScript(const QByteArray& script)
    {
        QFile file(m_folder.filePath("script"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        qputenv("FAKE_PING_SCRIPT", file.fileName().toLocal8Bit());
    }

    QStringList pingRuns() const
    {
        QFile log(m_folder.filePath("ping.log"));
        if (!log.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_folder;
    const TransportStop m_going;
};

QTEST_MAIN(TestCloudPeerSource)
#include "tst_cloud_peer_source.moc"
