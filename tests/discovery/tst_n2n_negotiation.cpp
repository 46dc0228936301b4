// The n2n tunnel negotiation of the cloud session against mosquitto, scripted peers and fake_n2n_edge, with the
// daemon's edge glue, inside this test's own network namespace.
#include "cloudservices.h"
#include "core/rofileservice.h"
#include "discovery/cloudpeersource.h"
#include "discovery/mqttthread.h"
#include "discovery/n2ncontrol.h"
#include "fakeedgeprocess.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "mqttprobe.h"
#include "mqttthreadtestaccess.h"
#include "n2ncontroltestaccess.h"
#include "rofileservicetestaccess.h"
#include "scriptedpresence.h"
#include "signalrecorder.h"
#include "utils/daemonsettings.h"
#include "utils/processvalues.h"
#include "utils/transportstop.h"

#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <future>
#include <memory>

#include <unistd.h>

namespace {

// The daemon's messages carry this as clientId, which lets the probe's readers separate them from
// those of the scripted peers.
const QString kDeviceId = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kUser = QStringLiteral("testuser");
const QString kOwnTunnelIp = QStringLiteral("10.99.0.1");
// The log line depends on the supernode values given to the scripted presence in initTestCase and
// on those in the first R1 row. Changing one of them means changing this text too, or startSession
// waits in vain.
const QString kSupernodeLine = QStringLiteral("n2n super node info:203.0.113.7:7654 n2n ip:10.99.0.1");
// Written to the settings and doubled by the "phoneSessionEnds" step, so the delayed stop is due
// before that step returns.
constexpr int kPhoneStopDelayMs = 100;
// How long a test waits to show that something did not happen.
constexpr int kQuietMs = 400;

// A payload that does not parse gives an empty object, whose clientId matches no device, so the
// readers below skip it.
QJsonObject json(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// Builds a request that is valid as it stands, so a row changes only the member it is about. An
// empty type leaves deviceType out altogether, which is a case of its own.
QJsonObject tunnelRequest(const QString& from, const QString& type, const QJsonObject& overrides = {})
{
    QJsonObject message{{"type", "n2nIP"},
                        {"clientId", from},
                        {"servicePort", 8443},
                        {"n2nAddressSender", "10.99.0.5"},
                        {"n2nAddressReceiver", kOwnTunnelIp},
                        {"n2nCommunity", kUser},
                        {"n2nEncryptKey", "peerkey12"},
                        {"n2nIP", "203.0.113.7"},
                        {"n2nPort", "7654"},
                        {"n2nM", "1200"},
                        {"n2nU", "1000"},
                        {"n2nG", "1000"}};
    if (!type.isEmpty()) {
        message.insert("deviceType", type);
    }
    for (auto member = overrides.begin(); member != overrides.end(); ++member) {
        message.insert(member.key(), member.value());
    }
    return message;
}

// Command "1" asks for the tunnel to be closed and "2" acknowledges such a request.
QJsonObject closeFrom(const QString& from, const QString& type, const QString& command = QStringLiteral("1"))
{
    QJsonObject message{{"type", "n2nClose"}, {"clientId", from}, {"command", command}};
    if (!type.isEmpty()) {
        message.insert("deviceType", type);
    }
    return message;
}

// A step of the table that is not a message: {"step": name, ...}
QJsonObject step(const QString& name, int count = 0)
{
    return {{"step", name}, {"count", count}};
}

QString userId()
{
    return QString::number(getuid());
}

} // namespace

// The service, the broker and the logged-in session are shared by all tests, and much of the
// tunnel state is static. A test that changes peers, flags or the device map relies on init or on
// its own last lines to restore them.
class TestN2nNegotiation : public QObject
{
    Q_OBJECT

private slots:
    // One serving session for the whole run; each test starts from forgotten tunnels and a new edge.
    void initTestCase()
    {
        // Capturing starts before anything else, so cleanupTestCase can search the log of the
        // whole run for keys.
        m_log = std::make_unique<LogCapture>();
        // The account server and the broker have to run before the settings are written, because
        // the settings contain their addresses.
        QVERIFY(m_cloud.start(kDeviceId, kUser));
        // The environment variable sets the scale of the negotiation's waits for this run; unset
        // or empty means 1.
        const QByteArray scale = qgetenv("N2N_TEST_WAIT_SCALE");
        DaemonSettings::load(
            writeDaemonSettings(QStringLiteral("[account]\nproductionServerUrl=%1\n"
                                               "productionCaFile=%2\n"
                                               "[mqtt]\nproductionBroker=%3\ntrustStore=%2\n"
                                               "[paths]\nenvironmentFile=%4/no-environment\n"
                                               "[timers]\nn2nWaitScale=%5\n"
                                               "phoneTunnelStopDelayMs=%6\n")
                                    .arg(m_server.baseUrl(), FakeAccountServer::caFile(), m_broker.tlsAddress(),
                                         QDir::homePath(), scale.isEmpty() ? QStringLiteral("1") : QString(scale))
                                    .arg(kPhoneStopDelayMs)));
        m_watcher = std::make_unique<MqttProbe>(m_broker.plainAddress());
        // Subscribing to everything below presence/ shows both sides' messages. It happens before
        // the session starts, so no early message is missed.
        QVERIFY(m_watcher->connect() && m_watcher->subscribe(QStringLiteral("presence/#")));
        m_presence = std::make_unique<ScriptedPresence>(m_broker.plainAddress());
        QVERIFY(m_presence->start());
        // The supernode and the peers must be in place before startSession, which waits for the
        // supernode message and then for the peers' device list.
        m_presence->setSupernode({"203.0.113.7", "7654", kOwnTunnelIp});
        setScriptedPeers();
        m_service = std::make_unique<RoFileService>();
        startSession();
    }

    // Brings back what earlier tests changed: scripted peers, tunnel and phone references, the
    // control's count, the interface and the pairing values. The session itself keeps running.
    void init()
    {
        setScriptedPeers();
        MqttThreadTestAccess::forgetTunnels();
        RoFileServiceTestAccess::forgetPhoneTunnel(*m_service);
        N2NControlTestAccess::reset(*N2NControl::instance());
        QProcess::execute(QStringLiteral("ip"), {"link", "del", "dev", "nexo0"});
        setMatchedFlag(false);
        setAccountPairing(false);
        setRemotePeerUrl(QString());
        setPeerClientId(QString());
        // With --tap the edge really raises nexo0, on which the daemon's status 2 depends.
        m_edge = std::make_unique<FakeEdgeProcess>(QStringList{"--tap"});
        QVERIFY(m_edge->start());
        // A test may have replaced the peers, so the map has to show all three again before
        // anything is measured. The keys come out of the QMap in ascending order.
        QTRY_COMPARE(MqttThread::deviceMapSnapshot().keys(), (QStringList{"B", "C", "P1"}));
        // Messages and log lines up to here belong to earlier tests. Clearing before the device
        // list has settled would let its late traffic count as answers.
        m_watcher->clear();
        m_baseline = m_log->lines().size();
    }

    void cleanup() { m_edge.reset(); }

    // Neither the desktop's tunnel key nor a peer's reaches the log.
    void cleanupTestCase()
    {
        // The service goes first, so what it logs while shutting down is searched as well.
        m_service.reset();
        QProcess::execute(QStringLiteral("ip"), {"link", "del", "dev", "nexo0"});
        for (const QString& line : m_log->lines()) {
            QVERIFY2(!line.contains(QStringLiteral("quabrixol")) && !line.contains(QStringLiteral("peerkey12")),
                     qPrintable(line));
        }
    }

    // Each row is a list of messages and waiting steps with the outcome expected at the end.
    // Answers are compared sorted, so their order is not checked; records are compared in the
    // order the edge received them.
    void receipts_data()
    {
        QTest::addColumn<QList<QJsonObject>>("steps");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QList<int>>("records");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("R1 valid: supernode taken") << QList<QJsonObject>{{{"type", "n2n"},
                                                                          {"n2nIP", "203.0.113.7"},
                                                                          {"n2nPort", "7654"},
                                                                          {"localIP", kOwnTunnelIp}}}
                                                   << QStringList{} << QList<int>{} << kSupernodeLine;
        QTest::newRow("R1 tunnel address of three parts: ignored")
            << QList<QJsonObject>{{{"type", "n2n"},
                                   {"n2nIP", "198.51.100.9"},
                                   {"n2nPort", "7654"},
                                   {"localIP", "10.99.0"}}}
            << QStringList{} << QList<int>{} << "supernode message with an unusable address ignored";
        // The inbox type cannot come from the message, which has no deviceType; the device list
        // knows P1 as mb_android.
        QTest::newRow("R2 from a listed phone without deviceType: pcIP to its mb_android inbox")
            << QList<QJsonObject>{{{"type", "getIP"}, {"clientId", "P1"}}} << QStringList{"P1/mb_android pcIP"}
            << QList<int>{} << "mobile ip querry responce:";
        // The query makes the daemon ask the listed devices for their addresses again, hence the
        // three getIP messages. X is still not among them, so it gets no answer.
        QTest::newRow("R2 from an unlisted device: a device query, then nothing")
            << QList<QJsonObject>{{{"type", "getIP"}, {"clientId", "X"}, {"deviceType", "pc_nexo"}}}
            << QStringList{"device/query", "B/pc_nexo getIP", "C/pc_nexo getIP", "P1/mb_android getIP"} << QList<int>{}
            << "n2n: dropped getIP of a device the account does not list";
        // The leading hyphen would make a command line tool read the value as an option. checkRow
        // confirms that it did not become B's address.
        QTest::newRow("R3 tunnel address that is an option: not stored")
            << QList<QJsonObject>{{{"type", "pcIP"},
                                   {"clientId", "B"},
                                   {"servicePort", "43210"},
                                   {"serviceIp", "-c1"},
                                   {"n2nIP", "203.0.113.7"},
                                   {"n2nPort", "7654"},
                                   {"pv", "13"}}}
            << QStringList{} << QList<int>{} << "pcIP with an unusable address ignored";
        QTest::newRow("R4 from a listed computer: status 1, then 2 once nexo0 is up")
            << QList<QJsonObject>{tunnelRequest("B", "pc_nexo")}
            << QStringList{"B/pc_nexo n2nStatus 1", "B/pc_nexo n2nStatus 2"} << QList<int>{1} << QString();
        QTest::newRow("R4 from a listed phone: its address, kept while a phone is matched")
            << QList<QJsonObject>{tunnelRequest("P1", "mb_android"), step("answers", 2), step("matched"),
                                  tunnelRequest("P1", "mb_android", {{"n2nAddressSender", "10.99.0.6"}})}
            << QStringList{"P1/mb_android n2nStatus 1", "P1/mb_android n2nStatus 1", "P1/mb_android n2nStatus 2",
                           "P1/mb_android n2nStatus 2"}
            << QList<int>{1} << "mobile ip responce: https://10.99.0.5:8443";
        // Waiting for the interface matters here: before nexo0 is up, a missing status 2 would
        // prove nothing.
        QTest::newRow("R4 without deviceType: answered to mb_android, no status 2")
            << QList<QJsonObject>{tunnelRequest("B", QString()), step("interfaceUp")}
            << QStringList{"B/mb_android n2nStatus 1"} << QList<int>{1} << QString();
        // B's tunnel uses the community kUser and is still counted when C asks for "someone". C
        // gets no answer at all, and the edge sees no second start.
        QTest::newRow("R4 with another community while a tunnel is counted: refused")
            << QList<QJsonObject>{tunnelRequest("B", "pc_nexo"), step("answers", 2),
                                  tunnelRequest("C", "pc_nexo", {{"n2nCommunity", "someone"}})}
            << QStringList{"B/pc_nexo n2nStatus 1", "B/pc_nexo n2nStatus 2"} << QList<int>{1}
            << "n2nIP refused: a tunnel with other parameters is up";
        QTest::newRow("R4 with a bad address: ignored")
            << QList<QJsonObject>{tunnelRequest("B", "pc_nexo", {{"n2nAddressSender", "10.99.0.5; x"}})}
            << QStringList{} << QList<int>{} << "n2nIP with an unusable address ignored";
        QTest::newRow("R4 from an unlisted device: parked, then dropped")
            << QList<QJsonObject>{tunnelRequest("X", "pc_nexo")}
            << QStringList{"device/query", "B/pc_nexo getIP", "C/pc_nexo getIP", "P1/mb_android getIP"} << QList<int>{}
            << "n2n: dropped n2nIP";
        QTest::newRow("R6 1 from the tunnel peer: acknowledged and stopped")
            << QList<QJsonObject>{tunnelRequest("B", "pc_nexo"), step("answers", 2), closeFrom("B", QString())}
            << QStringList{"B/pc_nexo n2nStatus 1", "B/pc_nexo n2nStatus 2", "B/pc_nexo n2nClose 2"} << QList<int>{1, 0}
            << QString();
        // C holds no reference, so its close must not end B's tunnel: the acknowledgement goes out
        // while the records stay at {1}.
        QTest::newRow("R6 1 from a listed peer without a tunnel: acknowledged, nothing stopped")
            << QList<QJsonObject>{tunnelRequest("B", "pc_nexo"), step("answers", 2), closeFrom("C", "pc_nexo")}
            << QStringList{"B/pc_nexo n2nStatus 1", "B/pc_nexo n2nStatus 2", "C/pc_nexo n2nClose 2"} << QList<int>{1}
            << QString();
        // The close already gives up the phone's reference. The session's end then has nothing to
        // release, so the records stay {1, 0}.
        QTest::newRow("R6 1 from the phone: one stop, none at the end of its session")
            << QList<QJsonObject>{tunnelRequest("P1", "mb_android"), step("answers", 2), closeFrom("P1", "mb_android"),
                                  step("records", 2), step("phoneSessionEnds")}
            << QStringList{"P1/mb_android n2nStatus 1", "P1/mb_android n2nStatus 2", "P1/mb_android n2nClose 2"}
            << QList<int>{1, 0} << QString();
        // Waiting for the second record makes sure that the phone's tunnel is really stopped. With
        // nothing counted, the other community is no longer a conflict, and the third record is
        // its start.
        QTest::newRow("R4 from a listed phone whose session ended, then another community: started")
            << QList<QJsonObject>{tunnelRequest("P1", "mb_android"), step("answers", 2), step("phoneSessionEnds"),
                                  step("records", 2), tunnelRequest("B", "pc_nexo", {{"n2nCommunity", "someone"}})}
            << QStringList{"P1/mb_android n2nStatus 1", "P1/mb_android n2nStatus 2", "B/pc_nexo n2nStatus 1",
                           "B/pc_nexo n2nStatus 2"}
            << QList<int>{1, 0, 1} << QString();
        QTest::newRow("R6 2 from an unlisted device: no record")
            << QList<QJsonObject>{closeFrom("Z", "pc_nexo", "2")} << QStringList{} << QList<int>{} << QString();
        QTest::newRow("R5 2 from an unlisted device: no record")
            << QList<QJsonObject>{{{"type", "n2nStatus"}, {"clientId", "Z"}, {"status", "2"}}} << QStringList{}
            << QList<int>{} << "n2nStatus host id: Z status: 2";
    }

    void receipts()
    {
        QFETCH(QList<QJsonObject>, steps);
        QFETCH(QStringList, answers);
        QFETCH(QList<int>, records);
        QFETCH(QString, logLine);
        // checkRow compares the keys with this snapshot to show that no step added or removed a
        // device.
        const QMap<QString, MqttDevice> before = MqttThread::deviceMapSnapshot();
        for (const QJsonObject& message : qAsConst(steps)) {
            runStep(message);
            if (QTest::currentTestFailed()) {
                return;
            }
        }

        // A parked message waits for the device list's whole exchange, a few trips through the broker.
        if (!logLine.isEmpty()) {
            QTRY_VERIFY2_WITH_TIMEOUT(!m_log->lines().mid(m_baseline).filter(logLine).isEmpty(), qPrintable(logLine),
                                      15000);
        }
        // The first pair of checks passes as soon as the expected state is reached. The same
        // checks after the quiet time catch an answer or record that comes in addition.
        QTRY_COMPARE(sortedAnswers(), sorted(answers).join(", "));
        QTRY_COMPARE(actions(), records);
        QTest::qWait(kQuietMs);
        QCOMPARE(sortedAnswers(), sorted(answers).join(", "));
        QCOMPARE(actions(), records);
        checkRow(before);
    }

    // The edge's user and group are this daemon's own, whatever the peer asks for.
    void edgeRunsAsTheDaemonsUser()
    {
        runStep(tunnelRequest("B", "pc_nexo", {{"n2nU", "4242"}, {"n2nG", "0"}}));
        QTRY_COMPARE(actions(), QList<int>{1});
        const QJsonObject record = m_edge->events("record").first();
        QCOMPARE(record.value("uid").toString(), userId());
        QCOMPARE(record.value("gid").toString(), QString::number(getgid()));
        QCOMPARE(record.value("community").toString(), kUser);
        // The edge takes the request's n2nAddressReceiver as its own address, since this desktop
        // is the receiving side.
        QCOMPARE(record.value("virtualIp").toString(), kOwnTunnelIp);
    }

    // Each row lets the exchange get one step further: getIP and pcIP, then n2nIP and status 1,
    // then status 2. Only in the last has B accepted a tunnel, so only there must it be asked to
    // close.
    void startFailures_data()
    {
        QTest::addColumn<bool>("answersGetIp");
        QTest::addColumn<bool>("acceptsTunnel");
        QTest::addColumn<bool>("raisesTunnel");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("no pcIP") << false << true << true << "n2nStatus Getip time out" << QStringList{"getIP"};
        QTest::newRow("no status 1") << true << false << true << "n2nStatus staus 1 time out"
                                     << QStringList{"getIP", "n2nIP"};
        QTest::newRow("the peer's interface never comes up: it is asked to close")
            << true << true << false << "n2nStatus staus 2 time out" << QStringList{"getIP", "n2nIP", "n2nClose 1"};
    }

    // This desktop starts a tunnel to B; the scripted B fails it as its row says.
    void startFailures()
    {
        QFETCH(bool, answersGetIp);
        QFETCH(bool, acceptsTunnel);
        QFETCH(bool, raisesTunnel);
        QFETCH(QString, logLine);
        QFETCH(QStringList, requests);
        ScriptedPeer peer;
        peer.id = "B";
        peer.answersGetIp = answersGetIp;
        peer.acceptsTunnel = acceptsTunnel;
        peer.raisesTunnel = raisesTunnel;
        // B is now the only peer that answers; init puts the usual three back.
        m_presence->setPeers({peer});
        SignalRecorder starts(mqtt(), &MqttThread::sigStartN2N);

        QVERIFY(!MqttThread::n2nStart("B", m_going));

        QTRY_COMPARE(requestsTo("B"), requests);
        QVERIFY(m_log->contains(logLine));
        // A start signal could still arrive after n2nStart has returned false, so its absence is
        // checked only after a pause.
        QTest::qWait(kQuietMs);
        QCOMPARE(starts.size(), 0);
    }

    void startsATunnel()
    {
        SignalRecorder starts(mqtt(), &MqttThread::sigStartN2N);

        QVERIFY(MqttThread::n2nStart("B", m_going));

        // No retry is needed: n2nStart returns true only after B has answered both requests.
        QCOMPARE(requestsTo("B"), (QStringList{"getIP", "n2nIP"}));
        QTRY_COMPARE(starts.size(), 1);
        const N2nConfig config = starts.first().first().value<N2nConfig>();
        QCOMPARE(config.community, kUser);
        QCOMPARE(config.encryptKey, QStringLiteral("quabrixol"));
        QCOMPARE(config.virtualIp, kOwnTunnelIp);
        QCOMPARE(config.supernodeIp, QStringLiteral("203.0.113.7"));
        QCOMPARE(config.supernodePort, QStringLiteral("7654"));
        QCOMPARE(config.uid, userId());
        // The second argument of the signal tells whether the start is for a phone, and B is a
        // computer.
        QVERIFY(!starts.first().at(1).toBool());
        const QJsonObject request = requestTo("B", "n2nIP");
        // The roles are seen from this side: the receiver is B's tunnel address, the sender is the
        // desktop's own.
        QCOMPARE(request.value("n2nAddressReceiver").toString(), QStringLiteral("10.99.0.2"));
        QCOMPARE(request.value("n2nAddressSender").toString(), kOwnTunnelIp);
        QCOMPARE(request.value("n2nCommunity").toString(), kUser);
        QCOMPARE(request.value("n2nEncryptKey").toString(), QStringLiteral("quabrixol"));
        // The request names 1000 for the peer, while the local config above uses the uid of this
        // process.
        QCOMPARE(request.value("n2nU").toString(), QStringLiteral("1000"));
        QVERIFY(request.value("servicePort").isDouble());
        // The glue starts the edge with what the signal carried.
        QTRY_COMPARE(actions(), QList<int>{1});
        QCOMPARE(m_edge->events("record").first().value("encryptKey").toString(), QStringLiteral("quabrixol"));
    }

    // The cloud's peer source: the tunnel gives the peer's base URL, and the peer is asked to close it again.
    void cloudSourceOpensAndClosesTheTunnel()
    {
        CloudPeerSource source;
        QString url;

        QVERIFY(source.openTunnel("B", url, m_going));
        // Address and port are the peer's own, so the URL leads through the tunnel to the service
        // on B.
        QCOMPARE(url, QStringLiteral("https://10.99.0.2:43210"));
        QVERIFY(source.stopPeerN2n("B", m_going));

        QCOMPARE(requestsTo("B"), (QStringList{"getIP", "n2nIP", "n2nClose 1"}));
    }

    // A second start after the peer's interface went down waits for a new status "2".
    void secondStartWaitsForANewStatus()
    {
        ScriptedPeer peer;
        peer.id = "B";
        m_presence->setPeers({peer});
        QVERIFY(MqttThread::n2nStart("B", m_going));
        // B still accepts the tunnel but no longer reports its interface. The status 2 of the
        // first start must not satisfy the second one, which therefore has to time out and ask B
        // to close.
        peer.raisesTunnel = false;
        m_presence->setPeers({peer});

        QVERIFY(!MqttThread::n2nStart("B", m_going));

        QVERIFY(m_log->contains("n2nStatus staus 2 time out"));
        QTRY_COMPARE(requestsTo("B"), (QStringList{"getIP", "n2nIP", "getIP", "n2nIP", "n2nClose 1"}));
    }

    void stopAcknowledged()
    {
        QVERIFY(MqttThread::n2nStop("B", m_going));
        QTRY_COMPARE(requestsTo("B"), QStringList{"n2nClose 1"});
        QVERIFY(m_log->contains("n2n close success"));
        // A device missing from the list gives false.
        QVERIFY(!MqttThread::n2nStop("unlisted", m_going));
    }

    // The stop of the transfer that asked for the tunnel ends its wait for the peer at once, without a time-out.
    void stopEndsTheStartsWaits_data()
    {
        QTest::addColumn<bool>("answersGetIp");
        QTest::addColumn<QString>("timeOutLine");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("waiting for pcIP") << false << "n2nStatus Getip time out" << QStringList{"getIP"};
        QTest::newRow("waiting for status 1") << true << "n2nStatus staus 1 time out" << QStringList{"getIP", "n2nIP"};
    }

    void stopEndsTheStartsWaits()
    {
        QFETCH(bool, answersGetIp);
        QFETCH(QString, timeOutLine);
        QFETCH(QStringList, requests);
        ScriptedPeer peer;
        peer.id = "B";
        peer.answersGetIp = answersGetIp;
        peer.acceptsTunnel = false;
        m_presence->setPeers({peer});
        TransportStop stop;
        // n2nStart blocks until the exchange ends, so it runs on another thread while this one
        // watches the requests and issues the stop.
        std::future<bool> started = std::async(std::launch::async, [&stop] { return MqttThread::n2nStart("B", stop); });
        // Once the row's last request is out, the start is waiting for the answer to it, which is
        // the wait the stop has to end.
        QTRY_COMPARE(requestsTo("B"), requests);
        QElapsedTimer stopping;
        stopping.start();

        stop.stop();

        QVERIFY(!started.get());
        QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));
        // Earlier tests log the same time-out lines, so only those since this test's baseline
        // count.
        QVERIFY(m_log->lines().mid(m_baseline).filter(timeOutLine).isEmpty());
    }

    // A stop ends the wait for the peer's answer to a close, not the close: it still goes out, without a time-out.
    void stopEndsTheCloseWait()
    {
        ScriptedPeer peer;
        peer.id = "B";
        peer.acknowledgesClose = false;
        m_presence->setPeers({peer});
        TransportStop stop;
        // The stop is given before the call, so n2nStop meets it at the very start of its wait.
        // The request must be published all the same.
        stop.stop();
        QElapsedTimer stopping;
        stopping.start();

        QVERIFY(!MqttThread::n2nStop("B", stop));

        QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));
        QTRY_COMPARE(requestsTo("B"), QStringList{"n2nClose 1"});
        QVERIFY(m_log->lines().mid(m_baseline).filter("n2nStop  time out").isEmpty());
    }

    // A close that could not go out before the time-out never goes out later.
    void stopTimeOutForgetsTheRequest()
    {
        const QMap<QString, MqttDevice> listed = MqttThread::deviceMapSnapshot();
        QMap<QString, MqttDevice> withoutB = listed;
        withoutB.remove("B");
        // Declared outside the block so that the lock is released first, even when a check inside
        // returns early. The destructor of a future from std::async waits for its task.
        std::future<bool> stopped;
        {
            // While this lock is held the session's loop cannot take its next step, so the close
            // stays requested but unsent. B leaves the map in that gap, and the loop finds no
            // inbox for it afterwards.
            std::lock_guard<std::mutex> loopHeld(MqttThreadTestAccess::loopStep());
            stopped = std::async(std::launch::async, [this] { return MqttThread::n2nStop("B", m_going); });
            QTRY_VERIFY(MqttThreadTestAccess::closeRequested());
            MqttThread::deviceMap.replace(withoutB);
        }
        QVERIFY(!stopped.get());
        QVERIFY(m_log->contains("n2nStop  time out"));

        // B is reachable again. A request that had outlived the time-out would now be sent, and
        // the quiet time gives it the chance to show.
        MqttThread::deviceMap.replace(listed);

        QTest::qWait(kQuietMs);
        QCOMPARE(requestsTo("B"), QStringList());
    }

    // Stops and starts decided in one session are never signalled in the next.
    void newSessionForgetsPendingStops()
    {
        SignalRecorder stops(mqtt(), &MqttThread::sigStopN2N);
        mqtt()->stopThread();
        // The stop is queued while no session runs, so only the next one could signal it.
        MqttThreadTestAccess::queueStop(false);

        startSession();
        // The device list's answers are over; the next test finds the session as the first one left it.

        QTest::qWait(kQuietMs);
        QCOMPARE(stops.size(), 0);
    }

private:
    MqttThread* mqtt() { return RoFileServiceTestAccess::mqttThread(*m_service); }

    // Computer B and C, phone P1; each answers as a peer should.
    void setScriptedPeers()
    {
        ScriptedPeer phone;
        phone.id = "P1";
        phone.type = "mb_android";
        ScriptedPeer computer;
        computer.id = "B";
        ScriptedPeer other;
        other.id = "C";
        other.serviceIp = "10.99.0.3";
        m_presence->setPeers({phone, computer, other});
    }

    // A session that logged in, took the supernode message and the device list of the scripted peers.
    void startSession()
    {
        // Moving the baseline keeps the supernode line of an earlier session from ending the wait
        // below at once.
        m_baseline = m_log->lines().size();
        mqtt()->startThread(QStringLiteral("tok1"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_log->lines().mid(m_baseline).filter(kSupernodeLine).isEmpty(), 15000);
        // The flag is cleared before the request is set. The other way round, a list that finished
        // in between would be marked as not done and the wait would run into its time-out.
        MqttThread::devListDone = false;
        MqttThread::devListRequested = true;
        QTRY_VERIFY(MqttThread::devListDone);
        QCOMPARE(MqttThread::deviceMapSnapshot().keys(), (QStringList{"B", "C", "P1"}));
    }

    // An object without a "step" member is a message and goes to the desktop. The named steps
    // mostly wait, so that the next message meets a settled state.
    void runStep(const QJsonObject& message)
    {
        const QString name = message.value("step").toString();
        const int count = message.value("count").toInt();
        if (name.isEmpty()) {
            QVERIFY(m_presence->sendToDesktop(message));
        } else if (name == "answers") {
            QTRY_COMPARE(answersSoFar().size(), count);
        } else if (name == "records") {
            QTRY_COMPARE(actions().size(), count);
        } else if (name == "matched") {
            setMatchedFlag(true);
        } else if (name == "interfaceUp") {
            QTRY_COMPARE(m_edge->events("interface").size(), 1);
        } else if (name == "phoneSessionEnds") {
            RoFileServiceTestAccess::stopPhoneTunnel(*m_service);
            QTest::qWait(2 * kPhoneStopDelayMs);
        } else {
            QFAIL(qPrintable("unknown step " + name));
        }
    }

    // The extra checks are chosen by the beginning of the row's name, so renaming a row can
    // silently drop its check. The longer prefix for a listed phone has to be tested before plain
    // "R4".
    void checkRow(const QMap<QString, MqttDevice>& before)
    {
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        const QMap<QString, MqttDevice> map = MqttThread::deviceMapSnapshot();
        QCOMPARE(map.keys(), before.keys());
        if (row.startsWith("R1 tunnel address")) {
            // The supernode of the session has to survive: the rejected message carried
            // 198.51.100.9.
            QCOMPARE(n2nIp(), QStringLiteral("203.0.113.7"));
        } else if (row.startsWith("R3")) {
            QVERIFY(map.value("B").serviceIp != QStringLiteral("-c1"));
        } else if (row.startsWith("R4 from a listed phone")) {
            QCOMPARE(remotePeerUrl(), QStringLiteral("https://10.99.0.5:8443"));
            QCOMPARE(peerClientId(), QStringLiteral("P1"));
            QVERIFY(isAccountPairing());
        } else if (row.startsWith("R4")) {
            // Computers must not set the phone's address, which init cleared.
            QCOMPARE(remotePeerUrl(), QString());
        }
    }

    // The daemon's messages since the session started, each as "<peer>/<type> <type> <status or command>".
    QStringList answersSoFar() const
    {
        QStringList answers;
        for (const MqttProbe::Message& message : m_watcher->messages()) {
            const QJsonObject payload = json(message.payload);
            // The probe also sees what the peers send. Their clientId differs, so only the
            // daemon's own messages remain.
            if (payload.value("clientId").toString() != kDeviceId) {
                continue;
            }
            if (message.topic == QLatin1String("presence/device/query")) {
                answers.append("device/query");
                continue;
            }
            const QString type = payload.value("type").toString();
            // A message has a status, a command or neither. Status "1" on presence/B/pc_nexo
            // becomes "B/pc_nexo n2nStatus 1", and a pcIP without either ends after its type.
            const QString detail = payload.value("status").toString() + payload.value("command").toString();
            answers.append(QStringLiteral("%1/%2 %3")
                               .arg(message.topic.section('/', 1, 1), message.topic.section('/', 2, 2), type) +
                           (detail.isEmpty() ? QString() : " " + detail));
        }
        return answers;
    }

    // The daemon's messages to the peer's inbox: type, and the command of n2nClose.
    QStringList requestsTo(const QString& peer) const
    {
        QStringList requests;
        for (const QString& answer : answersSoFar()) {
            // The slash belongs to the match, so "B" does not pick up a device whose id merely
            // begins with B. Cutting at the first space turns "B/pc_nexo n2nClose 1" into
            // "n2nClose 1".
            if (answer.startsWith(peer + "/")) {
                requests.append(answer.section(' ', 1));
            }
        }
        return requests;
    }

    // Returns the first match since the probe was cleared, or an empty object when there is none,
    // so the caller's field comparisons then fail.
    QJsonObject requestTo(const QString& peer, const QString& type) const
    {
        for (const MqttProbe::Message& message : m_watcher->messages()) {
            const QJsonObject payload = json(message.payload);
            if (message.topic.section('/', 1, 1) == peer && payload.value("type") == type &&
                payload.value("clientId") == kDeviceId) {
                return payload;
            }
        }
        return {};
    }

    QList<int> actions()
    {
        QList<int> list;
        for (const QJsonObject& record : m_edge->events("record")) {
            list.append(record.value("action").toInt());
        }
        return list;
    }

    // One joined text makes a failed comparison print both lists in full.
    QString sortedAnswers() const { return sorted(answersSoFar()).join(", "); }

    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    std::unique_ptr<LogCapture> m_log;
    // Number of log lines that belong to earlier tests or sessions; searches with mid(m_baseline)
    // begin after them.
    int m_baseline = 0;
    // It must stay above the two references, which bind to its members. Being declared before the
    // probe, the presence and the service, it is also destroyed after them, so the broker outlives
    // its clients.
    CloudServices m_cloud;
    FakeAccountServer& m_server = m_cloud.server;
    MosquittoBroker& m_broker = m_cloud.broker;
    std::unique_ptr<MqttProbe> m_watcher;
    std::unique_ptr<ScriptedPresence> m_presence;
    std::unique_ptr<RoFileService> m_service;
    std::unique_ptr<FakeEdgeProcess> m_edge;
    // No test stops this one. It is passed wherever a call needs a stop object but should run to
    // its own end.
    const TransportStop m_going;
};

QTEST_MAIN(TestN2nNegotiation)
#include "tst_n2n_negotiation.moc"
