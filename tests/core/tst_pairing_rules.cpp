// The rules of the phone's "/grant": check code, account, discoverability, the user's answer to another account,
// the receive folder, the notifier per grant and the cache of opened files at a stop; and the search for the
// phone that follows an accepted grant.
#include "core/rofileservice.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "phonelink/ronotifyservice.h"
#include "phonelink/rotransservice.h"
#include "rofileservicetestaccess.h"
#include "rotransservicetestaccess.h"
#include "sessionharness.h"
#include "toolrun.h"
#include "utils/accountdevices.h"
#include "utils/paths.h"
#include "utils/processvalues.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace {

// How long a request waits for the user's answer. A row in which nobody answers takes about this
// long, and a test that does answer has to do so within it.
constexpr int kAnswerWaitMs = 1000;
const QString kOtherUser = QStringLiteral("bob");
// Serves twice in tunnelSubnet: as the address of the tunnel interface and as the source address
// of the phone's request.
const QString kTunnelAddress = QStringLiteral("10.77.0.1");
// Stands for the fake phone's port in the rows of scripted answers.
constexpr quint16 kPhonePort = 1;

// Which check code a row's body carries.
enum class Code
{
    Right,
    Wrong,
    None,
};

// What happened before the row's grant request.
enum class Before
{
    Nothing,
    // refuseQRConnect() was called, after which even the right code is turned down with 405.
    QrRefused,
    Matched,
};

// The parent of the receive folders; the tests build the expected folder paths from it.
QString downloads()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

} // namespace

// QTest keeps column values in QVariant, so these types must be known to the meta-type system. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Code)
Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(ScriptedDevice)

class TestPairingRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every grant's line is written: the log's check below reads two grants made within a second.
        SessionHarness::loadSettings(
            QStringLiteral("[timers]\nuserAnswerWaitMs=%1\nrepeatedLogMs=0\n").arg(kAnswerWaitMs));
    }

    // Runs before every data row. The device list, the peer's user name, the pairing kind and the
    // connect setting live outside the harness, so they are put back before a new service starts;
    // otherwise a row would depend on the one before it.
    void init()
    {
        AccountDevices::instance().replace({});
        setPeerUserName(QString());
        setAccountPairing(false);
        // The first value is the setting for local requests, the second the one for requests
        // through the tunnel. Here an unknown local phone leads to a question to the user, and the
        // tunnel is closed.
        writeConnectSetting(QStringLiteral("2"), QStringLiteral("0"));
        m_harness = std::make_unique<SessionHarness>();
        QVERIFY(m_harness->start());
        m_harness->service().currentStatus(0);
    }

    void cleanup() { m_harness.reset(); }

    // The first six columns set the scene; "status" is the HTTP status of the reply and "asked"
    // tells whether the user was asked about another account. Neighbouring rows mostly differ in
    // one condition, so a failing row points at the rule that broke.
    void grantTable_data()
    {
        QTest::addColumn<Code>("code");
        QTest::addColumn<Before>("before");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("lanSetting");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("asked");

        QTest::newRow("right code") << Code::Right << Before::Nothing << true << "2"
                                    << "" << false << 200 << false;
        // A wrong code ends in 500 although the setting is "2": it does not fall through to the
        // question that a request without a code can lead to.
        QTest::newRow("wrong code") << Code::Wrong << Before::Nothing << true << "2"
                                    << "" << false << 500 << false;
        QTest::newRow("right code after refuseQRConnect") << Code::Right << Before::QrRefused << true << "2"
                                                          << "" << false << 405 << false;
        QTest::newRow("signed out, no code") << Code::None << Before::Nothing << false << "2"
                                             << "" << false << 407 << false;
        // The three rows of the other account differ in the setting alone: "0" refuses with 406,
        // "1" refuses an unlisted phone with 404, and "2" asks the user, whose silence becomes 405
        // after kAnswerWaitMs.
        QTest::newRow("other account, lan 0")
            << Code::None << Before::Nothing << true << "0" << kOtherUser << false << 406 << false;
        QTest::newRow("other account, lan 1")
            << Code::None << Before::Nothing << true << "1" << kOtherUser << false << 404 << false;
        QTest::newRow("other account, lan 2, silence")
            << Code::None << Before::Nothing << true << "2" << kOtherUser << false << 405 << true;
        QTest::newRow("matched: 403 before the version") << Code::Right << Before::Matched << true << "2"
                                                         << "" << false << 403 << false;
        // A user name that the phone sends proves nothing: only the account's device list does.
        QTest::newRow("the desktop's user name, unlisted, lan 1")
            << Code::None << Before::Nothing << true << "1" << SessionHarness::kAccountUser << false << 404 << false;
        QTest::newRow("the desktop's user name, unlisted, lan 2")
            << Code::None << Before::Nothing << true << "2" << SessionHarness::kAccountUser << false << 405 << true;
        // With the same setting and user name as the silence row, being on the device list is
        // enough for 200 without a question.
        QTest::newRow("listed, lan 2") << Code::None << Before::Nothing << true << "2" << kOtherUser << true << 200
                                       << false;
        // The listed counterpart of the 404 rows: under "1" the device list alone decides.
        QTest::newRow("listed, lan 1") << Code::None << Before::Nothing << true << "1"
                                       << "" << true << 200 << false;
    }

    // The order matters: the earlier state is set up first, then the account and the device list,
    // then the code is read, and the events are cleared last, just before the request under test.
    void grantTable()
    {
        QFETCH(Code, code);
        QFETCH(Before, before);
        QFETCH(bool, signedIn);
        QFETCH(QString, lanSetting);
        QFETCH(QString, userName);
        QFETCH(bool, listed);
        QFETCH(int, status);
        QFETCH(bool, asked);
        SessionHarness& harness = *m_harness;
        // Replaces the setting that init() wrote while the service is already running, so the row
        // counts on the service reading it after its start.
        writeConnectSetting(lanSetting, QStringLiteral("0"));
        if (before == Before::Matched) {
            QVERIFY(harness.pair());
        } else if (before == Before::QrRefused) {
            harness.service().refuseQRConnect();
        }
        harness.account().setUser(signedIn ? SessionHarness::kAccountUser : QString(), signedIn);
        if (listed) {
            AccountDevices::instance().replace({SessionHarness::kPhoneHostId});
        }
        // The code is read after the pairing or the refusal, so it is the one the service holds at
        // the time of the request. The wrong one has 16 letters and digits like a real code, so it
        // fails by its value and not by its form.
        QJsonObject body = harness.grantBody(code == Code::Right ? RoFileServiceTestAccess::checkCode(harness.service())
                                             : code == Code::Wrong ? QStringLiteral("WrongCodeWrong00")
                                                                   : QString());
        if (!userName.isEmpty()) {
            body.insert(QStringLiteral("user_name"), userName);
        }
        // In the matched row the earlier pairing has already sent status 2; left in the record, it
        // would break the check for its absence below.
        harness.events().clear();

        const HttpsReply reply = harness.postGrant(body, before != Before::Matched);

        QCOMPARE(reply.status, status);
        const QString question =
            QStringLiteral("sigDifferentTesselIdConnectionRequest(%1, %2)").arg(SessionHarness::kPhoneName, userName);
        QCOMPARE(harness.events().events().contains(question), asked);
        // A refusal is told by the HTTP status alone, with an empty body; an accepted grant
        // carries JSON.
        QCOMPARE(reply.body.isEmpty(), status != 200);
        if (status == 200) {
            QCOMPARE(reply.json().value("rtnCode").toString(), QStringLiteral("0"));
            // The status signal may arrive after the HTTP reply, so it is waited for.
            QTRY_VERIFY(harness.events().events().contains(QStringLiteral("sigCurrentStatus(2, , , 0)")));
        } else {
            QVERIFY(!harness.events().events().contains(QStringLiteral("sigCurrentStatus(2, , , 0)")));
        }
    }

    // A failed attempt must not lock the service: the same instance accepts a proper grant right
    // afterwards.
    void wrongCodeThenRightCodePairs()
    {
        QCOMPARE(m_harness->postGrant(m_harness->grantBody(QStringLiteral("WrongCodeWrong00"))).status, 500);
        QVERIFY(m_harness->pair());
    }

    // Faults in the body are answered with HTTP 200 and rtnCode "-1", unlike the refusals of
    // grantTable, which use the HTTP status.
    void bodyErrors_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("description");
        QTest::newRow("no auth_version")
            << QByteArray(R"({"auth_hostid":"h","auth_key":"k","auth_hostname":"n","check_code":"c"})")
            << "missing auth_version";
        // A field of the wrong JSON type is reported just like an absent one.
        QTest::newRow("auth_key not a text")
            << QByteArray(R"({"auth_hostid":"h","auth_key":7,"auth_hostname":"n","auth_version":"1"})")
            << "missing auth_key";
        QTest::newRow("not JSON") << QByteArray("check_code=secret") << "invalid json data";
    }

    void bodyErrors()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        const HttpsReply reply = m_harness->postGrant(body);
        QCOMPARE(reply.status, 200);
        // Compares the whole object, so an extra field in an error reply, such as the user name
        // that a successful one carries, would fail the test.
        QCOMPARE(reply.json(), (QJsonObject{{"rtnCode", "-1"}, {"rtnDesc", description}}));
    }

    // "lan" other than "1" from an address outside the tunnel's subnet gets the local rules.
    void cloudClaimFromLoopbackGetsLocalRules()
    {
        // Both settings are "1", so neither road is closed, and an unlisted phone gets 404 on
        // either. The accepted grant below tells the two roads apart.
        writeConnectSetting(QStringLiteral("1"), QStringLiteral("1"));
        QJsonObject body = m_harness->grantBody(QString());
        body.insert(QStringLiteral("lan"), QStringLiteral("0"));
        QCOMPARE(m_harness->postGrant(body).status, 404);

        // Lists the phone's own host id. On the cloud road the listed id is the peer's client id
        // instead, as in tunnelSubnet.
        AccountDevices::instance().replace({SessionHarness::kPhoneHostId});
        m_harness->events().clear();
        QCOMPARE(m_harness->postGrant(body).status, 200);
        // The local road: the phone is searched for by mDNS under its own host id.
        QTRY_VERIFY(m_harness->events().events().contains(QStringLiteral("sigCurrentStatus(2, , , 0)")));
        QCOMPARE(m_harness->service().phoneHostId(), SessionHarness::kPhoneHostId);
        QTRY_COMPARE(m_harness->status(), int(TransServiceHost::StatusMatched));
    }

    // The phone is listed in the "wan 0" row and still gets 406, so the setting is looked at
    // before the device list.
    void tunnelSubnet_data()
    {
        QTest::addColumn<QString>("wanSetting");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<int>("status");
        QTest::newRow("wan 0") << "0" << true << 406;
        QTest::newRow("wan 1, unlisted") << "1" << false << 404;
        QTest::newRow("wan 1, listed") << "1" << true << 200;
    }

    // A request from the tunnel's subnet is one through the cloud session.
    void tunnelSubnet()
    {
        QFETCH(QString, wanSetting);
        QFETCH(bool, listed);
        QFETCH(int, status);
        if (geteuid() != 0) {
            QSKIP("needs root for a tunnel interface");
        }
        QVERIFY(runIp({"tuntap", "add", "dev", "nexo0", "mode", "tap"}));
        QVERIFY(runIp({"addr", "add", kTunnelAddress + "/24", "dev", "nexo0"}));
        QVERIFY(runIp({"link", "set", "nexo0", "up"}));
        // The id of the peer on the cloud road. After pairing it must appear as the service's
        // phoneHostId and in the X-KESH-Host header, in place of the host id that the local road
        // uses.
        const QString peer = QStringLiteral("fedcba9876543210fedcba9876543210");
        setPeerClientId(peer);
        // On this road the phone is reached through the peer URL, so it has to lead to the fake
        // phone for the grant to arrive there.
        setRemotePeerUrl(m_harness->phone().baseUrl());
        writeConnectSetting(QStringLiteral("1"), wanSetting);
        if (listed) {
            AccountDevices::instance().replace({peer});
        }
        QJsonObject body = m_harness->grantBody(QString());
        body.insert(QStringLiteral("lan"), QStringLiteral("0"));
        // The request can be sent from this address only while the interface holds it, so the
        // interface is set up first.
        m_harness->setSourceAddress(kTunnelAddress);

        const HttpsReply reply = m_harness->postGrant(body);
        // Removed before the comparisons: a failing QCOMPARE returns from the function at once and
        // would leave the interface behind for the rows that follow.
        runIp({"link", "del", "nexo0"});

        QCOMPARE(reply.status, status);
        if (status == 200) {
            QTRY_COMPARE(m_harness->status(), int(TransServiceHost::StatusMatched));
            QCOMPARE(m_harness->service().phoneHostId(), peer);
            QCOMPARE(m_harness->phone().requests().first().header("X-KESH-Host"), peer.toLatin1());
        }
    }

    // Taken as a folder name, ".." would lead to the parent of the download folder. The service
    // uses the host id as the folder name instead and still accepts the grant.
    void dotDotNameReceivesInTheHostIdFolder()
    {
        QJsonObject body = m_harness->pairingBody();
        body.insert(QStringLiteral("auth_hostname"), QStringLiteral(".."));
        QCOMPARE(m_harness->postGrant(body).status, 200);
        const QString folder = downloads() + QLatin1Char('/') + SessionHarness::kPhoneHostId;
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(downloadPath(), folder);
    }

    // A link inside the download folder has an ordinary name but leads out of it, so checking the
    // name alone would not notice. The grant must fail with 500, send no status 2 and write
    // nothing to the link's target.
    void receiveFolderOutsideTheDownloadsIsRefused()
    {
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), downloads() + QStringLiteral("/Evil")));
        QJsonObject body = m_harness->pairingBody();
        body.insert(QStringLiteral("auth_hostname"), QStringLiteral("Evil"));
        m_harness->events().clear();
        QCOMPARE(m_harness->postGrant(body).status, 500);
        QVERIFY(!m_harness->events().events().contains(QStringLiteral("sigCurrentStatus(2, , , 0)")));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
        // Removes the link itself, not the directory it points to, so that later tests find the
        // download folder without it.
        QFile::remove(downloads() + QStringLiteral("/Evil"));
    }

    void secondOtherAccountRequestWhileOneWaits()
    {
        QJsonObject body = m_harness->grantBody(QString());
        body.insert(QStringLiteral("user_name"), kOtherUser);
        // Starts the request without waiting for its reply, since that comes only after the user's
        // answer further down.
        const std::unique_ptr<HttpsCall> first = m_harness->startGrant(body);
        QVERIFY(m_harness->events().waitFor(QStringLiteral("sigDifferentTesselIdConnectionRequest(%1, %2)")
                                                .arg(SessionHarness::kPhoneName, kOtherUser)));
        // The question has been seen, so the first request is surely waiting. The second gets 405
        // and must not take over the first one's place.
        QCOMPARE(m_harness->postGrant(body).status, 405);
        // Has to come within kAnswerWaitMs of the question, or the first request would end with
        // 405 as in the silence row. The answer belongs to the first request, which then gets its
        // 200.
        m_harness->service().differentTesselIdConnectionResponce(true);
        QVERIFY(first->wait());
        QCOMPARE(first->reply().status, 200);
    }

    void noKeyOrCodeInTheLog()
    {
        LogCapture log;
        const QString code = RoFileServiceTestAccess::checkCode(m_harness->service());
        // A body that is not JSON cannot have single fields masked, so the log gives its length
        // alone. "check_code=" has 11 characters; with a code of 16 the line reports 27 bytes.
        QCOMPARE(m_harness->postGrant("check_code=" + code.toUtf8()).status, 200);
        QVERIFY(m_harness->pair());
        QVERIFY(log.contains(QStringLiteral("grantService:recv<[%1 bytes, not a JSON object]").arg(code.size() + 11)));
        // Shows that a JSON body does reach the log with its other fields, so the search for
        // secrets below is not passing on an empty log.
        QVERIFY(log.contains(QStringLiteral("\"auth_hostname\":\"%1\"").arg(SessionHarness::kPhoneName)));
        // The key that the phone sends, the check code, and the key that the service sends to the
        // phone. The last is read after the pairing, so it is the one in use then.
        const QStringList secrets{SessionHarness::kPhoneKey, code,
                                  RoFileServiceTestAccess::authKey(m_harness->service())};
        for (const QString& line : log.lines()) {
            for (const QString& secret : secrets) {
                QVERIFY2(!line.contains(secret), qPrintable(line));
            }
        }
    }

    void interruptBeforePairingLeavesPairingPossible_data()
    {
        QTest::addColumn<bool>("now");
        QTest::newRow("interrupt false 0") << false;
        QTest::newRow("interrupt true 0") << true;
    }

    // With false the transfer result is sent and the service stays started; with true there is no
    // result and the service is stopped. In both cases the next grant must be accepted and lead to
    // a match.
    void interruptBeforePairingLeavesPairingPossible()
    {
        QFETCH(bool, now);
        m_harness->service().interrupt(now, 0);
        QCOMPARE(m_harness->transportEvents().events().contains(QStringLiteral("sigTransferResult(100001, 0)")), !now);
        QCOMPARE(RoFileServiceTestAccess::isStarted(m_harness->service()), !now);
        const HttpsReply reply = m_harness->postGrant(m_harness->pairingBody());
        QCOMPARE(reply.status, 200);
        QTRY_COMPARE(m_harness->status(), int(TransServiceHost::StatusMatched));
    }

    // With no device to be found, each search ends in a connect error, so the service never
    // becomes matched and does not refuse the next grant with 403.
    void fiveGrantsLeaveOneNotifier()
    {
        m_harness->mdns().setDevices({});
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(m_harness->postGrant(m_harness->pairingBody()).status, 200);
            QTRY_VERIFY(
                m_harness->events().events().contains(QStringLiteral("sigCurrentStatus(3, connect error, , 0)")));
            // Without this the next round would find the previous round's error at once and send
            // its grant while the search was still running.
            m_harness->events().clear();
        }
        // Notifiers of earlier grants may need the event loop to go away, so the count is awaited.
        // The one left must watch the folder named after the phone.
        QTRY_COMPARE(m_harness->service().findChildren<RoNotifyService*>().size(), 1);
        QCOMPARE(m_harness->service().findChildren<RoNotifyService*>().first()->rootPath(),
                 downloads() + QLatin1Char('/') + SessionHarness::kPhoneName);
    }

    // In the first row the host id names the folder that holds the opened file. The other two must
    // remove nothing: joined to the cache path, ".." would mean its parent and an empty id the
    // whole cache.
    void stopRemovesTheCacheOfOpenedFiles_data()
    {
        QTest::addColumn<QString>("hostId");
        QTest::addColumn<bool>("removed");
        QTest::newRow("host id") << "0123456789abcdef0123456789abcdef" << true;
        QTest::newRow("a host id that cachePath refuses") << ".." << false;
        QTest::newRow("empty host id") << "" << false;
    }

    void stopRemovesTheCacheOfOpenedFiles()
    {
        QFETCH(QString, hostId);
        QFETCH(bool, removed);
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QString opened = cache + QStringLiteral("/0123456789abcdef0123456789abcdef/DCIM/a.jpg");
        // Lies beside the host's folder and must outlive the stop in all rows, which shows that
        // the removal stays inside that folder.
        const QString neighbour = cache + QStringLiteral("/neighbour.txt");
        for (const QString& file : {opened, neighbour}) {
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        }
        // The stop takes the folder to remove from the service's host id, so the id is set just
        // before it.
        RoFileServiceTestAccess::setHostId(m_harness->service(), hostId);
        RoFileServiceTestAccess::stop(m_harness->service());
        QCOMPARE(QFile::exists(opened), !removed);
        QVERIFY(QFile::exists(neighbour));
        QVERIFY(QDir(cache).exists());
    }

    // "answers" holds one list of devices per mDNS query. A search that finds nothing gives up
    // after ten queries; one that finds the phone stops asking.
    void phoneSearch_data()
    {
        QTest::addColumn<QList<QList<ScriptedDevice>>>("answers");
        QTest::addColumn<int>("queries");
        QTest::addColumn<bool>("found");
        const ScriptedDevice phone{QStringLiteral("127.0.0.1"), kPhonePort, SessionHarness::kPhoneHostId};
        const ScriptedDevice elsewhere{QStringLiteral("127.0.0.2"), kPhonePort, SessionHarness::kPhoneHostId};
        const ScriptedDevice noPort{QStringLiteral("127.0.0.1"), 0, SessionHarness::kPhoneHostId};
        const ScriptedDevice otherHost{QStringLiteral("127.0.0.1"), kPhonePort, QStringLiteral("someone-else")};
        QTest::newRow("ten empty tries") << QList<QList<ScriptedDevice>>{{}} << 10 << false;
        QTest::newRow("an address other than the grant's") << QList<QList<ScriptedDevice>>{{elsewhere}} << 10 << false;
        QTest::newRow("another host id") << QList<QList<ScriptedDevice>>{{otherHost}} << 10 << false;
        // The first answer has just the entry without a port, so a second query is needed. There
        // the same entry precedes the usable one and must be passed over, not end the search.
        QTest::newRow("port 0 skipped") << QList<QList<ScriptedDevice>>{{noPort}, {noPort, phone}} << 2 << true;
    }

    void phoneSearch()
    {
        QFETCH(QList<QList<ScriptedDevice>>, answers);
        QFETCH(int, queries);
        QFETCH(bool, found);
        for (QList<ScriptedDevice>& answer : answers) {
            for (ScriptedDevice& device : answer) {
                device.port = device.port == kPhonePort ? m_harness->phone().port() : device.port;
            }
        }
        // Must precede the grant, because accepting it starts the search.
        m_harness->mdns().setAnswers(answers);

        QCOMPARE(m_harness->postGrant(m_harness->pairingBody()).status, 200);

        if (found) {
            QTRY_COMPARE(m_harness->status(), int(TransServiceHost::StatusMatched));
        } else {
            QVERIFY(m_harness->events().waitFor(QStringLiteral("sigCurrentStatus(3, connect error, , 0)")));
            // After a failed search the service is back to waiting, and the phone has received no
            // request at all.
            QCOMPARE(m_harness->status(), int(TransServiceHost::StatusWaiting));
            QVERIFY(m_harness->phone().requests().isEmpty());
        }
        QCOMPARE(m_harness->mdns().queryCount(), queries);
    }

private:
    // Created anew by init() for every row and destroyed by cleanup(), so no service outlives its
    // row.
    std::unique_ptr<SessionHarness> m_harness;
};

QTEST_MAIN(TestPairingRules)
#include "tst_pairing_rules.moc"
