// FastTransManager: a search over scripted mDNS answers, the history and a fake cloud source, and resolution.
#include "discovery/fasttranshistoryinfo.h"
#include "discovery/fasttransmanager.h"
#include "fakeaccountdaemon.h"
#include "fakeremotepeersource.h"
#include "fixturefiles.h"
#include "scriptedmdnsquery.h"
#include "utils/paths.h"
#include "utils/processvalues.h"
#include "utils/transportstop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// One FastTransManager serves all the tests, fed by scripted mDNS answers, a fake cloud source and
// a fake account daemon, with the history kept in the database. A search collects peers, and
// resolvePeerUrl then turns a peer id into a URL, keeping the result until a forced call asks
// anew. LAN tests therefore search before they resolve. The peers and the cloud fake are reset
// before each test, but the signed-in user and the source pointers are not, so tests that change
// those put them back.
const QString kOwnId = QStringLiteral("own");
const QString kLanUrl = QStringLiteral("https://10.66.0.3:43210");

ScriptedDevice lanDevice(const QString& hostId, const QString& onlyUid = QStringLiteral("2"),
                         const QString& userName = QStringLiteral("bob"), const QString& pv = QStringLiteral("14"))
{
    ScriptedDevice device{QStringLiteral("10.66.0.3"), 43210, hostId};
    device.pv = pv;
    device.onlyUid = onlyUid;
    device.userName = userName;
    device.devName = hostId + QStringLiteral(" desk");
    return device;
}

// Takes the device by value, so the change lands in the copy that is returned.
ScriptedDevice withAddress(ScriptedDevice device, const QString& ip, quint16 port)
{
    device.ip = ip;
    device.port = port;
    return device;
}

MqttDevice cloudDevice(const QString& hostId, const QString& pv = QStringLiteral("13"))
{
    MqttDevice device = FakeRemotePeerSource::device(hostId, QStringLiteral("10.77.0.5"), QStringLiteral("43210"));
    device.pv = pv;
    return device;
}

// The history line "HostId|DevName|time" of the peer, "" when it has none.
QString historyRow(const QString& hostId)
{
    const QString rows =
        sqlite3Output(dataFolderPath() + QStringLiteral("pairdesk-daemon.db"),
                      QStringLiteral("select HostId,DevName,time from FastTransHistoryTable order by time desc"));
    for (const QString& row : rows.split(QLatin1Char('\n'))) {
        // The separator is part of the match, so that "far" does not also find a row of "far-2".
        if (row.startsWith(hostId + QLatin1Char('|'))) {
            return row;
        }
    }
    return QString();
}

// The device list of searchListsTheGroupsInOrder, in the JSON writer's indented form.
QString goldenList()
{
    // PEERSEARCH_FIXTURE_DIR has to be a string literal, since it is joined to the file name at
    // compile time.
    QFile file(QStringLiteral(PEERSEARCH_FIXTURE_DIR "/devicelist.json"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestFastTransManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The id is set before the first search, so that answers carrying "own" can be recognised
        // as this machine.
        setDeviceId(kOwnId);
        QVERIFY(m_account.start());
        m_account.setUser(QStringLiteral("alice"), true);
        // The history is one instance for the whole process, so these two peers stay known in
        // every later test.
        QVERIFY(FastTransHistoryInfo::instance()->addHost(QStringLiteral("known-2"), QStringLiteral("pc_nexo"),
                                                          QStringLiteral("k")));
        QVERIFY(FastTransHistoryInfo::instance()->addHost(QStringLiteral("known-empty"), QStringLiteral("pc_nexo"),
                                                          QStringLiteral("k")));
        m_manager.setRemotePeerSource(&m_remote);
        m_manager.setMdnsQuerySource(&m_mdns);
    }

    void init()
    {
        // Resolved peers would otherwise carry over. The "answers" row of remoteResolution leaves
        // "far" resolved, and the row after it expects an unforced resolution of "far" to fail.
        m_manager.clearPeers();
        m_remote.setDevices({});
        m_remote.setTunnelOpens(true);
        m_remote.setReachable(true);
    }

    void searchListsTheGroupsInOrder()
    {
        // "v13" answers twice, with a different pv and address each time, and "both" is on the LAN
        // as well as in the cloud's list. The golden file fixes how such doubles are merged, which
        // devices are left out and in what order the rest appear.
        m_mdns.setDevices(
            {lanDevice(QStringLiteral("pv-empty"), QStringLiteral("2"), QStringLiteral("bob"), ""),
             lanDevice(QStringLiteral("pv-abc"), QStringLiteral("2"), QStringLiteral("bob"), "abc"),
             lanDevice(QStringLiteral("pv-12"), QStringLiteral("2"), QStringLiteral("bob"), "12"), lanDevice(kOwnId),
             lanDevice(QString()), withAddress(lanDevice(QStringLiteral("no-ip")), QString(), 43210),
             withAddress(lanDevice(QStringLiteral("port-0")), QStringLiteral("10.66.0.4"), 0),
             lanDevice(QStringLiteral("hidden"), QStringLiteral("0"), QStringLiteral("alice")),
             lanDevice(QStringLiteral("other-1"), QStringLiteral("1")),
             withAddress(lanDevice(QStringLiteral("v13"), QStringLiteral("2"), QStringLiteral("bob"), "13"),
                         QStringLiteral("10.66.0.20"), 43210),
             lanDevice(QStringLiteral("known-2")),
             lanDevice(QStringLiteral("mine-1"), QStringLiteral("1"), QStringLiteral("alice")),
             lanDevice(QStringLiteral("known-empty"), QString()), lanDevice(QStringLiteral("v13")),
             lanDevice(QStringLiteral("both")),
             lanDevice(QStringLiteral("nameless-1"), QStringLiteral("1"), QString())});
        m_remote.setDevices({cloudDevice(QStringLiteral("both")), cloudDevice(kOwnId),
                             cloudDevice(QStringLiteral("remote-1")), cloudDevice(QStringLiteral("remote-old"), "0")});
        // Starts at -1, which no array size can equal, so a search that forgets to set the count
        // is noticed.
        int count = -1;
        const QString list = m_manager.searchPeers(count, true, TransportStop());
        QCOMPARE(list, goldenList());
        QCOMPARE(count, QJsonDocument::fromJson(list.toUtf8()).array().size());
        QCOMPARE(m_remote.listRequests(), 1);
        // With false as the second argument the cloud is not asked for its list, so the request
        // counter stays at 1.
        m_manager.searchPeers(count, false, TransportStop());
        QCOMPARE(m_remote.listRequests(), 1);
    }

    void signedOutDesktopSkipsNamelessSameAccountDevices()
    {
        m_account.setUser(QString(), false);
        // Signed out, the account name is empty, and so is the user name of both devices. A plain
        // comparison of names would take "nameless-1" for a device of the same account; only
        // "nameless-2", whose onlyUid is "2", may be listed.
        m_mdns.setDevices({lanDevice(QStringLiteral("nameless-1"), QStringLiteral("1"), QString()),
                           lanDevice(QStringLiteral("nameless-2"), QStringLiteral("2"), QString())});
        int count = -1;
        const QJsonArray list =
            QJsonDocument::fromJson(m_manager.searchPeers(count, false, TransportStop()).toUtf8()).array();
        // Signed in again before the checks, because a failing QCOMPARE returns at once and would
        // leave later tests signed out.
        m_account.setUser(QStringLiteral("alice"), true);
        QCOMPARE(count, 1);
        QCOMPARE(list.at(0).toObject().value(QStringLiteral("devHostId")).toString(), QStringLiteral("nameless-2"));
    }

    void lanResolutionIsCachedUntilForced()
    {
        QString url;
        // No search has found the peer yet, so even a forced resolution fails.
        QVERIFY(!m_manager.resolvePeerUrl(QStringLiteral("lan-peer"), url, QStringLiteral("1"), true, m_going));
        search({lanDevice(QStringLiteral("lan-peer"))});
        QVERIFY(m_manager.resolvePeerUrl(QStringLiteral("lan-peer"), url, QStringLiteral("1"), true, m_going));
        QCOMPARE(url, kLanUrl);
        const QString first = historyRow(QStringLiteral("lan-peer"));
        QVERIFY2(first.startsWith(QStringLiteral("lan-peer|lan-peer desk|")), qPrintable(first));

        ScriptedDevice renamed = withAddress(lanDevice(QStringLiteral("lan-peer")), QStringLiteral("10.66.0.9"), 43210);
        renamed.devName = QStringLiteral("renamed");
        search({renamed});
        // Emptied so that the next comparison shows the call filled it, not that the old value was
        // left over.
        url.clear();
        QVERIFY(m_manager.resolvePeerUrl(QStringLiteral("lan-peer"), url, QStringLiteral("2"), false, m_going));
        QCOMPARE(url, kLanUrl);
        // The whole line is compared, time included: an answer from the cache must not touch the
        // history.
        QCOMPARE(historyRow(QStringLiteral("lan-peer")), first);

        QVERIFY(m_manager.resolvePeerUrl(QStringLiteral("lan-peer"), url, QStringLiteral("3"), true, m_going));
        QCOMPARE(url, QStringLiteral("https://10.66.0.9:43210"));
        QVERIFY(historyRow(QStringLiteral("lan-peer")).startsWith(QStringLiteral("lan-peer|renamed|")));
        // A LAN peer needs no tunnel, so resolving it leaves no ticket to remove.
        QVERIFY(!m_manager.removeTicket(QStringLiteral("3")));
    }

    void remoteResolution_data()
    {
        // The first three columns set up the fake source, and the last two are what the first
        // resolution must give.
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("tunnelOpens");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<bool>("ticketHeld");
        QTest::newRow("answers") << true << true << true << true << true;
        QTest::newRow("gone from the cloud's list") << false << true << true << false << false;
        QTest::newRow("tunnel refused") << true << false << true << false << false;
        // The tunnel did open for this ticket, so it is held although the resolution failed, and
        // the caller still has to remove it.
        QTest::newRow("no answer through the tunnel") << true << true << false << false << true;
    }

    void remoteResolution()
    {
        QFETCH(bool, listed);
        QFETCH(bool, tunnelOpens);
        QFETCH(bool, reachable);
        QFETCH(bool, resolved);
        QFETCH(bool, ticketHeld);
        m_remote.setDevices({cloudDevice(QStringLiteral("far"))});
        search({});
        // Changed only after the search, so that this row's list is the one the resolution meets.
        m_remote.setDevices(listed ? QList<MqttDevice>{cloudDevice(QStringLiteral("far"))} : QList<MqttDevice>{});
        m_remote.setTunnelOpens(tunnelOpens);
        m_remote.setReachable(reachable);
        QString url;
        QCOMPARE(m_manager.resolvePeerUrl(QStringLiteral("far"), url, QStringLiteral("77"), true, m_going), resolved);
        QVERIFY(!historyRow(QStringLiteral("far")).isEmpty());
        // A failed check caches nothing: the next resolution asks the source again.
        m_remote.setReachable(true);
        // For "no answer through the tunnel" the first call gave false and this one gives true,
        // since the peer now answers. "tunnel refused" and "gone from the cloud's list" stay
        // false, as reachability was not what stopped them.
        QCOMPARE(m_manager.resolvePeerUrl(QStringLiteral("far"), url, QStringLiteral("78"), false, m_going),
                 resolved || (listed && tunnelOpens));
        if (listed && tunnelOpens) {
            QCOMPARE(url, QStringLiteral("https://10.77.0.5:43210"));
        }
        QCOMPARE(m_manager.removeTicket(QStringLiteral("77")), ticketHeld);
        // A ticket can be removed once; the second call finds nothing.
        QVERIFY(!m_manager.removeTicket(QStringLiteral("77")));
        m_manager.removeTicket(QStringLiteral("78"));
    }

    void tunnelPeersByAddressAndStops()
    {
        // No search runs here, so the address can only be matched against the devices of the
        // source itself.
        m_remote.setDevices({cloudDevice(QStringLiteral("far"))});
        QCOMPARE(m_manager.tunnelPeerAt(QStringLiteral("10.77.0.5")), QStringLiteral("far"));
        QCOMPARE(m_manager.tunnelPeerAt(QStringLiteral("10.66.0.3")), QString());
        QCOMPARE(m_manager.tunnelPeerAt(QString()), QString());
        QVERIFY(m_manager.stopPeerN2n(QStringLiteral("far"), m_going));
        QCOMPARE(m_remote.stoppedPeers().last(), QStringLiteral("far"));
    }

    void withoutSourceNoRemotePeer()
    {
        m_manager.setRemotePeerSource(nullptr);
        m_remote.setDevices({cloudDevice(QStringLiteral("far"))});
        int count = -1;
        m_mdns.setDevices({});
        m_manager.searchPeers(count, true, TransportStop());
        QCOMPARE(count, 0);
        QCOMPARE(m_manager.tunnelPeerAt(QStringLiteral("10.77.0.5")), QString());
        QVERIFY(!m_manager.stopPeerN2n(QStringLiteral("far"), m_going));
        // The source is present for the search and taken away before the resolution, which then
        // has to fail without leaving ticket 5 behind.
        m_manager.setRemotePeerSource(&m_remote);
        search({});
        m_manager.setRemotePeerSource(nullptr);
        QString url;
        QVERIFY(!m_manager.resolvePeerUrl(QStringLiteral("far"), url, QStringLiteral("5"), true, m_going));
        QVERIFY(!m_manager.removeTicket(QStringLiteral("5")));
        m_manager.setRemotePeerSource(&m_remote);
        m_manager.setMdnsQuerySource(&m_mdns);
    }

private:
    void search(const QList<ScriptedDevice>& devices)
    {
        m_mdns.setDevices(devices);
        int count = 0;
        m_manager.searchPeers(count, false, TransportStop());
    }

    // The fakes are declared before the manager, which is given their addresses. Members are
    // destroyed in reverse order, so the manager goes first and never outlives them.
    FakeAccountDaemon m_account;
    ScriptedMdnsQuery m_mdns;
    FakeRemotePeerSource m_remote;
    FastTransManager m_manager;
    const TransportStop m_going;
};

QTEST_GUILESS_MAIN(TestFastTransManager)
#include "tst_fasttransmanager.moc"
