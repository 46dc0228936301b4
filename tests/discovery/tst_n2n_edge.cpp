// The n2n control and its daemon glue against fake_n2n_edge, inside this test's own network namespace.
#include "core/rofileservice.h"
#include "discovery/mqttthread.h"
#include "discovery/n2ncontrol.h"
#include "fakeedgeprocess.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "n2ncontroltestaccess.h"
#include "rofileservicetestaccess.h"
#include "utils/daemonsettings.h"
#include "utils/localaddresses.h"
#include "utils/processvalues.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace {

// The settings and the "settle" step both use this value. A settle of 400 ms therefore outlasts
// the 200 ms after which a phone's tunnel is stopped.
constexpr int kPhoneStopDelayMs = 200;
const QString kVirtualIp = QStringLiteral("10.1.1.2");

// The step tables name these by letter. A and B differ in every field, so a record shows which
// start its values came from. An unknown letter yields a default-constructed config, not a
// failure.
const QMap<QString, N2nConfig> kConfigs = {
    {"A", {"comm-a", "key-a", "1399", "1000", "1001", "10.0.0.1", "7654", kVirtualIp}},
    {"B", {"comm-b", "key-b", "1398", "2000", "2001", "10.0.0.9", "7655", "10.1.1.9"}},
};

QString ipOutput(const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess ip;
    // Merging the channels puts the error text of ip into the same result as its normal output.
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), arguments);
    ip.waitForFinished(5000);
    if (exitCode) {
        *exitCode = ip.exitCode();
    }
    return QString::fromLocal8Bit(ip.readAll());
}

bool runIp(const QStringList& arguments)
{
    int exitCode = -1;
    ipOutput(arguments, &exitCode);
    return exitCode == 0;
}

// A record without an "action" member becomes 0, the same number as a stop.
QList<int> actionsOf(const QList<QJsonObject>& records)
{
    QList<int> actions;
    for (const QJsonObject& record : records) {
        actions.append(record.value(QStringLiteral("action")).toInt());
    }
    return actions;
}

// A failed check leaves only this function, so a caller that must not go on has to ask
// currentTestFailed(). The port is a parameter of its own because the config holds it as text, and
// text that is no number is expected to arrive as 0.
void compareFields(const QJsonObject& record, const N2nConfig& config, int port)
{
    QCOMPARE(record.value("community").toString(), config.community);
    QCOMPARE(record.value("deviceName").toString(), QStringLiteral("nexo"));
    QCOMPARE(record.value("supernodeIp").toString(), config.supernodeIp);
    QCOMPARE(record.value("supernodePort").toInt(), port);
    QCOMPARE(record.value("encryptKey").toString(), config.encryptKey);
    QCOMPARE(record.value("virtualIp").toString(), config.virtualIp);
    QCOMPARE(record.value("uid").toString(), config.uid);
    QCOMPARE(record.value("gid").toString(), config.gid);
    // The raw bytes are searched because parsed fields would not reveal an additional one. A
    // config's MTU text must therefore not occur inside its other fields.
    const QByteArray wire = QByteArray::fromHex(record.value("hex").toString().toLatin1());
    QVERIFY2(!wire.contains(config.mtu.toUtf8()), "the record carries no MTU");
}

} // namespace

// N2NControl is a single instance that outlives each test, while the service and the edge are
// rebuilt. Steps written as "name:argument" drive it through the service's signals, and the fake
// edge's events show what was sent.
class TestN2nEdge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        DaemonSettings::load(
            writeDaemonSettings(QStringLiteral("[timers]\nphoneTunnelStopDelayMs=%1\n").arg(kPhoneStopDelayMs)));
    }

    void init()
    {
        m_now = 0;
        // The control reads m_now whenever it asks for the time, so a "later" step ages the last
        // start by seconds without waiting for them.
        N2NControlTestAccess::setClock(control(), [this] { return m_now; });
        m_service = std::make_unique<RoFileService>();
    }

    // The count lives in the shared control and would otherwise leak into the next row. The edge
    // goes after the service, because destroying a service can still send a stop.
    void cleanup()
    {
        N2NControlTestAccess::reset(control());
        m_service.reset();
        m_edge.reset();
        // A leftover nexo0 with its address would change how the next row's starts are counted.
        // The result is ignored since many rows create no interface and the deletion then fails.
        runIp({"link", "del", "dev", "nexo0"});
    }

    void sequences_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("recordConfigs");
        QTest::addColumn<QList<int>>("actions");
        QTest::addColumn<int>("counter");
        QTest::newRow("two starts, one stop: one start record")
            << QStringList{"start:A", "start:A", "stop"} << QStringList{"A"} << QList<int>{1} << 1;
        // Start A sends its record, start B only raises the count to 2, and the first stop lowers
        // it to 1. The second stop reaches 0 and sends action 0 with B's fields, because B was the
        // last start.
        QTest::newRow("the stop reaching zero carries the last start's fields")
            << QStringList{"start:A", "start:B", "stop", "stop"} << QStringList{"A", "B"} << QList<int>{1, 0} << 0;
        QTest::newRow("a stop at zero sends nothing, the next start sends")
            << QStringList{"stop", "start:A"} << QStringList{"A"} << QList<int>{1} << 1;
        QTest::newRow("stops at zero leave no debt while the tunnel is up")
            << QStringList{"interface", "stop", "stop", "start:A"} << QStringList{"A"} << QList<int>{1} << 1;
        // Two starts make the count 2. At 11000 ms the third finds no address on nexo0 and an old
        // last start, so the count begins again at 1 and a second start record goes out.
        QTest::newRow("interface without the address, last start 11 s old: reset")
            << QStringList{"start:A", "start:A", "later:11000", "start:A"} << QStringList{"A", "A"} << QList<int>{1, 1}
            << 1;
        // The same steps at 9000 ms stay under the age limit: the third start raises the count to
        // 3 and sends nothing.
        QTest::newRow("interface without the address, last start 9 s old: counted")
            << QStringList{"start:A", "start:A", "later:9000", "start:A"} << QStringList{"A"} << QList<int>{1} << 3;
        QTest::newRow("interface with the address: counted")
            << QStringList{"interface", "start:A", "start:A", "later:11000", "start:A"} << QStringList{"A"}
            << QList<int>{1} << 3;
    }

    void sequences()
    {
        QFETCH(QStringList, recordConfigs);
        const QList<QJsonObject> records = checkSequence();
        // A failure inside checkSequence does not end this function. Going on could index
        // recordConfigs past its end when more records came than the row expects.
        if (QTest::currentTestFailed()) {
            return;
        }
        for (int i = 0; i < records.size(); ++i) {
            const N2nConfig config = kConfigs.value(recordConfigs.at(i));
            compareFields(records.at(i), config, config.supernodePort.toInt());
        }
    }

    void fieldsLandAsGiven_data()
    {
        QTest::addColumn<N2nConfig>("config");
        QTest::addColumn<int>("port");
        QTest::newRow("every field") << kConfigs.value("A") << 7654;
        // "70x" does not convert to a number, so the record must carry port 0.
        QTest::newRow("port not a number")
            << N2nConfig{"comm", "key", "1400", "0", "0", "10.0.0.1", "70x", "10.1.1.3"} << 0;
        QTest::newRow("texts beyond ASCII")
            << N2nConfig{"équipe", "clé", "1400", "1000", "1000", "10.0.0.1", "20000", "10.1.1.4"} << 20000;
    }

    void fieldsLandAsGiven()
    {
        QFETCH(N2nConfig, config);
        QFETCH(int, port);
        startEdge();
        emitStart(config, false);
        QTRY_COMPARE(m_edge->events("record").size(), 1);
        const QJsonObject record = m_edge->events("record").first();
        QCOMPARE(record.value("action").toInt(), 1);
        compareFields(record, config, port);
    }

    // The stop of the destructor reaches the edge although the event loop no longer runs.
    void destructorStops()
    {
        startEdge();
        run("start:A");
        QTRY_COMPARE(m_edge->events("record").size(), 1);
        m_service.reset();
        // A QTRY macro would run the event loop while waiting and so hide a stop that depends on
        // it. The blocking wait proves that the stop left during destruction.
        QVERIFY(m_edge->waitForEventsBlocking("record", 2));
        QCOMPARE(actionsOf(m_edge->events("record")), (QList<int>{1, 0}));
    }

    void unreachableEdge_data()
    {
        QTest::addColumn<QStringList>("edgeOptions");
        QTest::addColumn<int>("minimumMs");
        QTest::addColumn<int>("maximumMs");
        // The bounds tell the two failures apart: without an edge the start must give up within
        // half a second, while an edge that does not accept holds it for about two seconds.
        QTest::newRow("edge absent") << QStringList{} << 0 << 500;
        QTest::newRow("edge never accepting") << QStringList{"--never-accept"} << 1800 << 2500;
    }

    void unreachableEdge()
    {
        QFETCH(QStringList, edgeOptions);
        QFETCH(int, minimumMs);
        QFETCH(int, maximumMs);
        if (!edgeOptions.isEmpty()) {
            startEdge(edgeOptions);
        }
        LogCapture log;
        QElapsedTimer elapsed;
        elapsed.start();
        emitStart(kConfigs.value("A"), false);
        QVERIFY(elapsed.elapsed() >= minimumMs);
        QVERIFY2(elapsed.elapsed() <= maximumMs, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(log.contains("N2n Tcp Connection Error"));
        // The start still counts as a reference although its record could not be delivered.
        QCOMPARE(N2NControlTestAccess::counter(control()), 1);
    }

    // A failed connection is dropped; the next record goes out on a new one.
    void edgeAppearsLater()
    {
        // The control is called directly because the return value matters here: 0 when the edge
        // could not be reached, 1 once the record went out. The single record at the end shows
        // that the failed start was not delivered late.
        control().setParameters("comm-a", "nexo", "10.0.0.1", 7654, "key-a", "10.1.1.2", "1000", "1001");
        QCOMPARE(control().startN2n(), 0);
        startEdge();
        QCOMPARE(control().startN2n(), 1);
        QTRY_COMPARE(actionsOf(m_edge->events("record")), QList<int>{1});
    }

    void reconnectsAfterTheEdgeCloses()
    {
        startEdge({"--close-after", "1"});
        run("start:A");
        // The second accept must be seen before the stop runs. It shows that the control
        // reconnected by itself, so the stop's record has to arrive on connection 2.
        QTRY_COMPARE(m_edge->events("accept").size(), 2);
        run("stop");
        QTRY_COMPARE(m_edge->events("record").size(), 2);
        const QJsonObject stop = m_edge->events("record").at(1);
        QCOMPARE(stop.value("connection").toInt(), 2);
        QCOMPARE(stop.value("action").toInt(), 0);
    }

    void phoneTunnel_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("actions");
        QTest::addColumn<int>("counter");
        QTest::newRow("no phone reference: nothing") << QStringList{"interrupt", "settle"} << QList<int>{} << 0;
        QTest::newRow("phone reference: stopped after the delay")
            << QStringList{"phone:A", "interrupt", "settle"} << QList<int>{1, 0} << 0;
        QTest::newRow("a fast transfer's tunnel outlives a LAN session")
            << QStringList{"start:A", "interrupt", "settle"} << QList<int>{1} << 1;
        // The phone and the transfer bring the count to 2. The delayed stop takes the phone's
        // reference alone, leaving 1, so no stop record is sent.
        QTest::newRow("phone and fast transfer: the transfer keeps the tunnel")
            << QStringList{"phone:A", "start:A", "interrupt", "settle"} << QList<int>{1} << 1;
        QTest::newRow("a phone starting twice holds one reference")
            << QStringList{"phone:A", "phone:A", "interrupt", "settle"} << QList<int>{1, 0} << 0;
        // The interrupt schedules a stop, and the second phone start comes before it is due. After
        // 400 ms the count is still 1, so the pending stop did not take the new reference.
        QTest::newRow("a phone back within the delay keeps its new reference")
            << QStringList{"phone:A", "interrupt", "phone:A", "settle"} << QList<int>{1} << 1;
        // The count goes from 2 to 1 at "phoneclose". A further decrement at the session's end
        // would reach 0 and cut off the transfer.
        QTest::newRow("the phone's own close releases its reference, the session's end nothing more")
            << QStringList{"phone:A", "start:A", "phoneclose", "interrupt", "settle"} << QList<int>{1} << 1;
        QTest::newRow("the phone's close after its session ended releases nothing more")
            << QStringList{"phone:A", "start:A", "interrupt", "settle", "phoneclose"} << QList<int>{1} << 1;
        QTest::newRow("the phone's close stops a tunnel only it holds")
            << QStringList{"phone:A", "phoneclose"} << QList<int>{1, 0} << 0;
    }

    void phoneTunnel() { checkSequence(); }

    void tapInterface_data()
    {
        QTest::addColumn<QStringList>("edgeOptions");
        QTest::addColumn<int>("starts");
        QTest::newRow("raised at once") << QStringList{"--tap"} << 1;
        // The second start comes while nexo0 does not exist yet. The clock stands still, so the
        // last start has age 0 and the new one is counted, which is why two stops are needed.
        QTest::newRow("a start while the edge raises it is counted")
            << QStringList{"--tap", "--tap-delay-ms", "300"} << 2;
    }

    void tapInterface()
    {
        QFETCH(QStringList, edgeOptions);
        QFETCH(int, starts);
        startEdge(edgeOptions);
        for (int i = 0; i < starts; ++i) {
            run("start:A");
        }
        QTRY_COMPARE(m_edge->events("interface").size(), 1);
        QVERIFY(ipOutput({"-4", "addr", "show", "dev", "nexo0"}).contains("inet " + kVirtualIp + "/"));
        QCOMPARE(vpnInterfaceIpv4(), kVirtualIp);
        for (int i = 0; i < starts; ++i) {
            run("stop");
        }
        // The edge reports one interface event for raising nexo0 and another for taking it down.
        QTRY_COMPARE(m_edge->events("interface").size(), 2);
        QCOMPARE(vpnInterfaceIpv4(), QString());
        QCOMPARE(actionsOf(recordsBeforeBarrier()), (QList<int>{1, 0}));
    }

private:
    N2NControl& control() { return *N2NControl::instance(); }

    void startEdge(const QStringList& options = {})
    {
        m_edge = std::make_unique<FakeEdgeProcess>(options);
        QVERIFY(m_edge->start());
    }

    // Emits the cloud session's start signal and runs the queued slot it reaches.
    void emitStart(const N2nConfig& config, bool forPhone)
    {
        emit RoFileServiceTestAccess::mqttThread(*m_service)->sigStartN2N(config, forPhone);
        QCoreApplication::sendPostedEvents(m_service.get(), QEvent::MetaCall);
    }

    void emitStop(bool forPhone)
    {
        emit RoFileServiceTestAccess::mqttThread(*m_service)->sigStopN2N(forPhone);
        QCoreApplication::sendPostedEvents(m_service.get(), QEvent::MetaCall);
    }

    void run(const QString& step)
    {
        const QString name = step.section(':', 0, 0);
        // A step without a colon gives an empty argument.
        const QString argument = step.section(':', 1);
        if (name == "start") {
            emitStart(kConfigs.value(argument), false);
        } else if (name == "stop") {
            emitStop(false);
        } else if (name == "phone") {
            emitStart(kConfigs.value(argument), true);
        } else if (name == "phoneclose") {
            emitStop(true);
        } else if (name == "interrupt") {
            // The end of a phone session must not lower the count at once, since the phone may
            // come back within the delay.
            const int before = N2NControlTestAccess::counter(control());
            RoFileServiceTestAccess::stopPhoneTunnel(*m_service);
            QCOMPARE(N2NControlTestAccess::counter(control()), before);
        } else if (name == "settle") {
            // Only time can show that a delayed stop did not come.
            QTest::qWait(2 * kPhoneStopDelayMs);
        } else if (name == "later") {
            m_now += argument.toLongLong();
        } else if (name == "interface") {
            // The tap device needs the address A carries, or the control would treat the tunnel as
            // absent once the last start is old enough.
            QVERIFY(runIp({"tuntap", "add", "dev", "nexo0", "mode", "tap"}));
            QVERIFY(runIp({"addr", "add", kVirtualIp + "/24", "dev", "nexo0"}));
            QVERIFY(runIp({"link", "set", "dev", "nexo0", "up"}));
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }

    // Runs the row's steps against a new edge, then checks the count and the actions of the records sent.
    QList<QJsonObject> checkSequence()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, actions);
        QFETCH(int, counter);
        startEdge();
        for (const QString& step : qAsConst(steps)) {
            run(step);
            if (QTest::currentTestFailed()) {
                return {};
            }
        }
        // The count is read first because recordsBeforeBarrier clears it and adds a start of its
        // own.
        const int counted = N2NControlTestAccess::counter(control());
        const QList<QJsonObject> records = recordsBeforeBarrier();
        // QCOMPARE returns without a value, which this function cannot do. Inside the lambda it
        // can, and the caller learns of a failure through currentTestFailed().
        [&] {
            QCOMPARE(counted, counter);
            QCOMPARE(actionsOf(records), actions);
        }();
        return records;
    }

    // Sends a start record of community "barrier" on the same connection: the records before it are all
    // that the steps sent.
    QList<QJsonObject> recordsBeforeBarrier()
    {
        // With a count above zero the barrier's start would only be counted and no record would go
        // out.
        N2NControlTestAccess::forgetCount(control());
        control().setParameters("barrier", "nexo", "", 0, "", "", "", "");
        control().startN2n();
        auto isBarrier = [](const QJsonObject& record) { return record.value("community") == "barrier"; };
        QList<QJsonObject> records;
        const bool arrived = QTest::qWaitFor([&] {
            records = m_edge->events("record");
            return std::any_of(records.cbegin(), records.cend(), isBarrier);
        });
        if (!arrived) {
            return {{{"event", "no barrier record"}}};
        }
        const auto barrier = std::find_if(records.cbegin(), records.cend(), isBarrier);
        // With records A-start, A-stop and barrier, the barrier's index is 2 and the first two are
        // returned.
        return records.mid(0, int(barrier - records.cbegin()));
    }

    std::unique_ptr<RoFileService> m_service;
    std::unique_ptr<FakeEdgeProcess> m_edge;
    // Milliseconds of the control's clock, moved only by the "later" step and set back to 0 by
    // init.
    qint64 m_now = 0;
};

QTEST_MAIN(TestN2nEdge)
#include "tst_n2n_edge.moc"
