// Account sign-in against the fake account daemon, client and server: who gets "Register" and "Authorize", the
// access-token request, refused answers and failures, sign-out, the retry after the cloud session ends, and the
// tunnel glue of the cloud session.
#include "core/rofileservice.h"
#include "discovery/mqttthread.h"
#include "fakeaccountclient.h"
#include "fakeaccountserver.h"
#include "fakeedgeprocess.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "n2ncontroltestaccess.h"
#include "rofileservicetestaccess.h"
#include "sessionharness.h"
#include "silentlistener.h"
#include "utils/paths.h"
#include "utils/processvalues.h"
#include "zarn/testhooks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <map>
#include <memory>

using ClientName = FakeAccountClient::Name;
using ClientAnswer = FakeAccountClient::Answer;

// Both types are columns of data tables, and QList<ClientName> columns also rest on the first
// declaration.
Q_DECLARE_METATYPE(ClientName)
Q_DECLARE_METATYPE(AccountServerReply)

namespace {

// Short, so that a retry runs within a test. Waits of three times this value would reveal a
// second, unwanted retry.
constexpr int kRetryMs = 200;
// How long a test waits to show that something did not happen.
constexpr int kQuietMs = 600;
const QString kToken = QStringLiteral("tok-SECRET-1");
// Contains characters that have a meaning in a query string. Sent unescaped, the & would end the
// code parameter early; the request must carry a%2Bb%26c%3Dd.
const QString kCode = QStringLiteral("a+b&c=d");
// The startUp rows expect this id normally and the next one when the environment file sets
// VORLENID_PRE=1.
const QString kProductionId = QStringLiteral("e4a1937bc05d28f6a9b3e7104c8d52af");
const QString kPreReleaseId = QStringLiteral("7c0e5b19a2d84f36b8e1c4a90d2f6e57");
const QString kCallbackUrl = QStringLiteral("https://callback.test/tesselid/callback");
const QString kScope = QStringLiteral("user.api:base,user.api:contact,user:contact:read");
const QString kMachineId = QStringLiteral("5d41402abc4b2a76b9719d911017c592");

// Calls a method of the daemon's object as any other bus client can; true when it answered without an error.
bool callDaemon(const QString& method, const QStringList& arguments)
{
    // A separate process has a bus connection of its own, so the daemon sees a different sender
    // from the fake account client.
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{"call", "--session", "--dest", "com.vorlen.daemon", "--object-path", "/daemon/fileservice",
                            "--method", "com.vorlen.daemon.fileservice." + method} +
                    arguments);
    return waitForProcess(gdbus, 10000) && gdbus.exitStatus() == QProcess::NormalExit && gdbus.exitCode() == 0;
}

QString homeFile(const QString& name)
{
    return QDir::homePath() + QLatin1Char('/') + name;
}

// A client certificate and key of the account user, so that the cloud session asks the account server nothing.
bool placeClientCertificate()
{
    // An existing pair is reused, which spares later tests the key generation. If either file is
    // missing, both are made anew, since certificate and key must match.
    const QString stem = dataFolderPath() + SessionHarness::kAccountUser;
    if (QFile::exists(stem + ".pem") && QFile::exists(stem + ".key")) {
        return true;
    }
    QProcess openssl;
    // -nodes leaves the key without a passphrase, so openssl does not stop to ask for one. The
    // certificate is self-signed, names the account user and lasts a day.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                   "/CN=" + SessionHarness::kAccountUser, "-keyout", stem + ".key", "-out", stem + ".pem"});
    return waitForProcess(openssl, 10000) && openssl.exitCode() == 0;
}

// The defaults describe a sign-in that succeeds: a signed-in user, one client that authorizes and
// a server that answers with kToken. startRig({}) therefore runs through to a started cloud
// session, and each test changes just what it is about.
struct RigOptions
{
    bool signedIn = true;
    QList<ClientName> clients{ClientName::HomeSync};
    ClientAnswer answer = ClientAnswer::Authorized;
    bool preRelease = false;
    AccountServerReply reply = AccountServerReply::token(kToken);
    bool trustTestCa = true;
    // The account server's URL with the scheme replaced; "" keeps the fake server's "https".
    QString scheme;
    int retryMs = kRetryMs;
    int tokenTimeoutMs = 30000;
};

// The fakes and the daemon's central object, exported on the test's bus; destroyed in reverse order.
struct Rig
{
    FakeAccountServer server;
    // The cloud session's broker: the session keeps connecting until it is stopped.
    SilentListener broker;
    std::map<ClientName, std::unique_ptr<FakeAccountClient>> clients;
    // Declared last and so destroyed first, while the servers and clients it talks to still exist.
    SessionHarness harness;

    RoFileService& service() { return harness.service(); }
    RecordingMqttThread& session() { return harness.cloudSession(); }
    // at() throws for a client that was not listed in RigOptions::clients.
    FakeAccountClient& client(ClientName name = ClientName::HomeSync) { return *clients.at(name); }
    int registers(ClientName name = ClientName::HomeSync) const
    {
        return clients.at(name)->calls(QStringLiteral("Register")).size();
    }
    // Matches the prefix alone, so a start with an empty token counts as well.
    int starts() { return session().calls().filter(QRegularExpression(QStringLiteral("^start:"))).size(); }
};

} // namespace

// startRig() builds a fresh Rig for each test or data row. A normal run goes from Register and
// Authorize on the account client, through OnAuthorized with code and state, to the token request
// and the start of the recorded cloud session. Tests break this chain at one point and check the
// calls, requests and log lines that follow. The log is shared by all tests, so most of them
// compare counts with a value taken beforehand.
class TestAccountSignIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The name turns up as client/pairdesk-daemon in the User-Agent that tokenRequest()
        // expects.
        QCoreApplication::setApplicationName(QStringLiteral("pairdesk-daemon"));
        // Installed before the first rig and kept to the end, so that cleanupTestCase() can search
        // the lines of every test.
        m_log = std::make_unique<LogCapture>();
        // The file ends in a line break, which must not end up in the User-Agent header.
        QVERIFY(writeFile(homeFile(QStringLiteral("machine-id")), kMachineId.toLatin1() + "\n"));
        // The User-Agent is expected to carry EditionName and MinorVersion. The translated
        // EditionName[zh_CN] stands next to the plain key to show that the two are not mixed up.
        QVERIFY(writeFile(
            homeFile(QStringLiteral("os-release")),
            "NAME=\"Nexo\"\nEditionName=\"Professional\"\nEditionName[zh_CN]=\"专业版\"\nMinorVersion=1070\n"));
        Zarn::TestHooks::setOsReleaseFile(homeFile(QStringLiteral("os-release")));
    }

    void cleanup()
    {
        if (m_rig) {
            // The states live in the fake clients' call records, so they have to be copied before
            // the rig is destroyed.
            for (const auto& client : m_rig->clients) {
                for (const FakeAccountClient::Call& call : client.second->calls(QStringLiteral("Authorize"))) {
                    // The state is the fourth argument of Authorize, after client id, scopes and
                    // callback URL.
                    m_states.append(call.arguments.value(3).toString());
                }
            }
        }
        m_rig.reset();
        // signOut() sets this flag outside the rig, so it is reset here for the test that follows.
        setAccountPairing(false);
    }

    // Neither the token, the authorization code in any form nor a state ever reaches the log.
    void cleanupTestCase()
    {
        // The start of the code is enough to find it, once as it is and once percent-encoded.
        QStringList secrets{kToken, QStringLiteral("a+b"), QStringLiteral("a%2Bb")};
        secrets << m_states;
        for (const QString& line : m_log->lines()) {
            for (const QString& secret : qAsConst(secrets)) {
                // Every string contains the empty string, so an empty entry has to be passed over
                // or each line would fail.
                QVERIFY2(secret.isEmpty() || !line.contains(secret), qPrintable(line));
            }
        }
        m_log.reset();
    }

    void startUp_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QList<ClientName>>("clients");
        QTest::addColumn<bool>("preRelease");
        // The clients that must receive Register and Authorize. When both run, HomeSync is used
        // and the other must not be called at all.
        QTest::addColumn<QList<ClientName>>("called");
        QTest::addColumn<QString>("clientId");
        const QList<ClientName> both{ClientName::HomeSync, ClientName::VorlenId};
        QTest::newRow("signed out, both clients") << false << both << false << QList<ClientName>{} << kProductionId;
        QTest::newRow("signed in, both clients")
            << true << both << false << QList<ClientName>{ClientName::HomeSync} << kProductionId;
        QTest::newRow("signed in, fallback client only") << true << QList<ClientName>{ClientName::VorlenId} << false
                                                         << QList<ClientName>{ClientName::VorlenId} << kProductionId;
        QTest::newRow("signed in, pre-release")
            << true << both << true << QList<ClientName>{ClientName::HomeSync} << kPreReleaseId;
    }

    void startUp()
    {
        QFETCH(bool, signedIn);
        QFETCH(QList<ClientName>, clients);
        QFETCH(bool, preRelease);
        QFETCH(QList<ClientName>, called);
        QFETCH(QString, clientId);
        RigOptions options;
        options.signedIn = signedIn;
        options.clients = clients;
        options.preRelease = preRelease;
        // The client records Authorize but does not answer, so the exchange rests after two calls
        // and the counts below stay stable.
        options.answer = ClientAnswer::Nothing;
        QVERIFY(startRig(options));

        // With no call to wait for, time must pass before a count of zero means anything. In the
        // other rows HomeSync comes first in the list, so its calls are awaited before VorlenId is
        // checked for none.
        if (called.isEmpty()) {
            QTest::qWait(kQuietMs);
        }
        for (ClientName name : clients) {
            if (!called.contains(name)) {
                QCOMPARE(m_rig->client(name).calls().size(), 0);
                continue;
            }
            QTRY_COMPARE(m_rig->client(name).calls().size(), 2);
            const QList<FakeAccountClient::Call> calls = m_rig->client(name).calls();
            QCOMPARE(calls.at(0).member, QStringLiteral("Register"));
            QCOMPARE(calls.at(0).arguments,
                     (QVariantList{clientId, QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                                   QStringLiteral("com.vorlen.daemon.fileservice")}));
            QCOMPARE(calls.at(1).member, QStringLiteral("Authorize"));
            // The fourth argument is a fresh state that cannot be predicted, so it is checked by
            // form: 32 letters or digits.
            QCOMPARE(calls.at(1).arguments.mid(0, 3), (QVariantList{clientId, QStringList{kScope}, kCallbackUrl}));
            QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{32}$"))
                        .match(calls.at(1).arguments.at(3).toString())
                        .hasMatch());
        }
    }

    void tokenRequest_data()
    {
        QTest::addColumn<QByteArray>("channelKey");
        QTest::addColumn<QString>("channelPart");
        // The blanks and the line break around the key must be trimmed. The other row's null array
        // means that no file is written at all.
        QTest::newRow("channel key") << QByteArray("  stable-7\n") << QStringLiteral("channel/stable-7");
        QTest::newRow("no key file") << QByteArray() << QStringLiteral("channel/");
    }

    void tokenRequest()
    {
        QFETCH(QByteArray, channelKey);
        QFETCH(QString, channelPart);
        // isNull() tells "no file" from a file that is present but empty.
        if (!channelKey.isNull()) {
            QVERIFY(writeFile(homeFile(QStringLiteral("key.txt")), channelKey));
        }
        RigOptions options;
        options.answer = ClientAnswer::Nothing;
        QVERIFY(startRig(options));
        // Authorize has to arrive first, because the answer must repeat the state it carried.
        QTRY_VERIFY(!m_rig->client().lastState().isEmpty());

        QVERIFY(m_rig->client().sendOnAuthorized(kCode, m_rig->client().lastState()));

        QTRY_COMPARE(m_rig->server.requests().size(), 1);
        const AccountServerRequest request = m_rig->server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target,
                 "/account/tesselid/access-token?clientId=" + kProductionId.toLatin1() + "&code=a%2Bb%26c%3Dd");
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("client_id"), kProductionId.toLatin1());
        QCOMPARE(QString::fromUtf8(request.header("User-Agent")),
                 QStringLiteral("deviceId/%1 client/pairdesk-daemon client_version/ os/Professional os_version/1070 ")
                         .arg(kMachineId) +
                     channelPart);
        // The token from the server's JSON answer is handed to the cloud session unchanged.
        QTRY_COMPARE(m_rig->session().calls(), QStringList{QStringLiteral("start:") + kToken});
        // The next row expects no key file, so this one must not leave its own behind.
        QFile::remove(homeFile(QStringLiteral("key.txt")));
    }

    void refusedAnswers_data()
    {
        QTest::addColumn<QString>("kind");
        // answers counts the OnAuthorized calls that get logged. requests counts the token
        // requests that may follow, and the recorded session calls must equal it.
        QTest::addColumn<int>("answers");
        QTest::addColumn<int>("requests");
        QTest::newRow("a wrong state") << "wrong state" << 1 << 0;
        QTest::newRow("the right state a second time") << "second time" << 2 << 1;
        QTest::newRow("the right state from another connection") << "other connection" << 1 << 0;
        QTest::newRow("a cancel from another connection keeps the state") << "other connection cancels" << 1 << 1;
    }

    void refusedAnswers()
    {
        QFETCH(QString, kind);
        QFETCH(int, answers);
        QFETCH(int, requests);
        RigOptions options;
        options.answer = ClientAnswer::Nothing;
        QVERIFY(startRig(options));
        QTRY_VERIFY(!m_rig->client().lastState().isEmpty());
        const QString state = m_rig->client().lastState();
        const int before = logCount(QStringLiteral("======OnAuthorized======"));

        if (kind == QLatin1String("wrong state")) {
            // Swaps the last of the 32 characters for one that is sure to differ, so the wrong
            // state has the right length and misses by a single character.
            const QString wrong = state.left(31) + (state.endsWith(QLatin1Char('x')) ? "y" : "x");
            QVERIFY(m_rig->client().sendOnAuthorized(kCode, wrong));
        } else if (kind == QLatin1String("second time")) {
            QVERIFY(m_rig->client().sendOnAuthorized(kCode, state));
            // The first answer must have been accepted and its request sent before the second goes
            // out; only then does the second meet a state already used.
            QTRY_COMPARE(m_rig->server.requests().size(), 1);
            QVERIFY(m_rig->client().sendOnAuthorized(kCode, state));
        } else if (kind == QLatin1String("other connection")) {
            // gdbus reads its arguments as GVariant text, in which strings need their own quotes.
            QVERIFY(callDaemon(QStringLiteral("OnAuthorized"), {"'" + kCode + "'", "'" + state + "'"}));
        } else {
            // A cancel from a foreign connection must not discard the pending state, so the
            // client's own answer afterwards still leads to a request.
            QVERIFY(callDaemon(QStringLiteral("OnCancel"), {}));
            QVERIFY(m_rig->client().sendOnAuthorized(kCode, state));
        }

        // The log shows that the answer reached the daemon. A request count of zero after the
        // quiet time is therefore a refusal and not an answer still on its way.
        QTRY_COMPARE(logCount(QStringLiteral("======OnAuthorized======")), before + answers);
        QTest::qWait(kQuietMs);
        QCOMPARE(m_rig->server.requests().size(), requests);
        QCOMPARE(m_rig->session().calls().size(), requests);
    }

    void failures_data()
    {
        QTest::addColumn<AccountServerReply>("reply");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("sessionCalls");
        AccountServerReply serverError;
        serverError.status = 500;
        serverError.body = "{\"error\":\"internal\"}";
        AccountServerReply slow = AccountServerReply::token(kToken);
        // Ten times the time-out of 500 ms that the test body sets.
        slow.delayMs = 5000;
        AccountServerReply notJson;
        notJson.body = "<html>maintenance</html>";
        notJson.contentType = "text/html";
        QTest::newRow("HTTP 500") << serverError << true << QString()
                                  << QStringList{QStringLiteral("status code= 500"), QStringLiteral("Failed:")}
                                  << QStringList{};
        QTest::newRow("untrusted certificate") << AccountServerReply::token(kToken) << false << QString()
                                               << QStringList{QStringLiteral("Failed:")} << QStringList{};
        QTest::newRow("answer beyond the time-out")
            << slow << true << QString() << QStringList{QStringLiteral("Failed:")} << QStringList{};
        QTest::newRow("plain http") << AccountServerReply::token(kToken) << true << QStringLiteral("http")
                                    << QStringList{QStringLiteral("account server not configured")} << QStringList{};
        // The request itself succeeds with status 200, so the session is started, but no token can
        // be read from the body. Hence "start:" with nothing behind it.
        QTest::newRow("not JSON: the session starts without a token")
            << notJson << true << QString() << QStringList{QStringLiteral("status code= 200")}
            << QStringList{QStringLiteral("start:")};
    }

    void failures()
    {
        QFETCH(AccountServerReply, reply);
        QFETCH(bool, trustTestCa);
        QFETCH(QString, scheme);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, sessionCalls);
        // Taken before the rig starts, so that messages of earlier rows are not counted.
        const int baseline = m_log->lines().size();
        RigOptions options;
        options.reply = reply;
        options.trustTestCa = trustTestCa;
        options.scheme = scheme;
        options.tokenTimeoutMs = 500;
        QVERIFY(startRig(options));

        for (const QString& line : lines) {
            // Waits until the message has appeared in the lines logged since the baseline, and
            // accepts it once, not repeated.
            QTRY_VERIFY2(m_log->lines().mid(baseline).filter(line).size() == 1, qPrintable(line));
        }
        QTRY_COMPARE(m_rig->session().calls(), sessionCalls);
        // A failed token request must not schedule another sign-in by itself.
        QVERIFY(!RoFileServiceTestAccess::retryTimer(m_rig->service())->isActive());
        // Plain http has to be rejected before anything is sent, so the server must not have seen
        // a request.
        if (!scheme.isEmpty()) {
            QTest::qWait(kQuietMs);
            QCOMPARE(m_rig->server.requests().size(), 0);
        }
    }

    void signOut_data()
    {
        QTest::addColumn<bool>("matched");
        // Sign-out ends the phone connection when there is one and it was paired through the
        // account. The other three combinations leave the phone's state as it was.
        QTest::addColumn<bool>("accountPaired");
        QTest::newRow("matched, paired through the account") << true << true;
        QTest::newRow("matched, paired by check code") << true << false;
        QTest::newRow("no phone, account pairing flag") << false << true;
        QTest::newRow("no phone") << false << false;
    }

    void signOut()
    {
        QFETCH(bool, matched);
        QFETCH(bool, accountPaired);
        QVERIFY(startRig({}));
        QTRY_COMPARE(m_rig->session().calls(), QStringList{QStringLiteral("start:") + kToken});
        if (matched) {
            QVERIFY(m_rig->harness.pair());
        }
        setAccountPairing(accountPaired);
        // Drops the events of start-up and pairing, so that what is found below was caused by the
        // sign-out.
        m_rig->harness.events().clear();

        QVERIFY(m_rig->harness.account().signOut({{QStringLiteral("Avatar"), QStringLiteral("avatar.png")}}));

        QTRY_COMPARE(m_rig->session().calls(), (QStringList{QStringLiteral("start:") + kToken, "stop"}));
        if (matched && accountPaired) {
            // Both ends are checked: the signal on the bus and exactly one interrupt request at
            // the phone.
            QVERIFY(m_rig->harness.events().waitFor(QStringLiteral("SigInterrupt(0, , 0)")));
            QCOMPARE(requestsTo(m_rig->harness.phone(), "/interrupt"), 1);
            return;
        }
        QTest::qWait(kQuietMs);
        QCOMPARE(requestsTo(m_rig->harness.phone(), "/interrupt"), 0);
        QCOMPARE(m_rig->harness.events().events().filter(QStringLiteral("SigInterrupt")), QStringList());
        // A phone paired by check code stays matched after the sign-out, and the rows without a
        // phone stay unmatched.
        QCOMPARE(m_rig->harness.status() == TransServiceHost::StatusMatched, matched);
    }

    // A token that arrives after the user signed out starts no session.
    void signOutAbortsTheTokenRequest()
    {
        RigOptions options;
        // Long enough for the sign-out to fall between the request and its answer.
        options.reply.delayMs = 3000;
        QVERIFY(startRig(options));
        QTRY_COMPARE(m_rig->server.requests().size(), 1);
        const int failures = logCount(QStringLiteral("Failed:"));

        QVERIFY(m_rig->harness.account().signOut());

        // The aborted request ends through the failure path and logs one more "Failed:" line, well
        // before the delayed answer would come.
        QTRY_COMPARE(logCount(QStringLiteral("Failed:")), failures + 1);
        QTest::qWait(kQuietMs);
        // The sign-out calls stop although no session was started; what must be absent is a start.
        QCOMPARE(m_rig->session().calls(), QStringList{QStringLiteral("stop")});
    }

    // The account daemon's signal, sent as a method call by any bus client, is not a sign-out.
    void userinfoChangedCalledAsMethod()
    {
        QVERIFY(startRig({}));
        QTRY_COMPARE(m_rig->session().calls(), QStringList{QStringLiteral("start:") + kToken});
        const int changes = logCount(QStringLiteral("userinfoChanged"));

        // The call itself must succeed, which shows that the method can be reached over the bus.
        // Its payload says that the user is logged out, yet neither the log nor the session may
        // react.
        QVERIFY(callDaemon(
            QStringLiteral("userinfoChanged"),
            {"'com.vorlen.vorlenid'", "{'Avatar': <'avatar.png'>, 'UserInfo': <{'IsLoggedIn': <false>}>}", "@as []"}));

        QTest::qWait(kQuietMs);
        QCOMPARE(logCount(QStringLiteral("userinfoChanged")), changes);
        QCOMPARE(m_rig->session().calls(), QStringList{QStringLiteral("start:") + kToken});
        QVERIFY(m_rig->session().isRunning());
    }

    void retryAfterEachSessionEnd()
    {
        QVERIFY(startRig({}));
        QTRY_COMPARE(m_rig->starts(), 1);
        for (int end = 1; end <= 3; ++end) {
            m_rig->session().endSession();
            // The session must really have ended before the extra notice, so that both notices
            // concern the same end.
            QTRY_VERIFY(!m_rig->session().isRunning());
            // A second notice of the same end restarts the pending retry instead of adding one.
            m_rig->service().mqttThreadErr();
            // One register from the start plus one for each end. A notice that added a retry of
            // its own would push the count past this, up to the final check for 4.
            QTRY_COMPARE(m_rig->registers(), 1 + end);
            QTRY_COMPARE(m_rig->starts(), 1 + end);
        }
        QTest::qWait(3 * kRetryMs);
        QCOMPARE(m_rig->registers(), 4);
    }

    // A sign-out cancels the pending retry; a sign-in replaces it.
    void userEventWithARetryPending_data()
    {
        QTest::addColumn<bool>("signIn");
        // Registers and session starts expected in total: the first sign-in alone, or that and the
        // new sign-in, but in neither row one from the retry.
        QTest::addColumn<int>("sessions");
        QTest::newRow("sign-out") << false << 1;
        QTest::newRow("sign-in") << true << 2;
    }

    void userEventWithARetryPending()
    {
        QFETCH(bool, signIn);
        QFETCH(int, sessions);
        RigOptions options;
        // Longer than the usual 200 ms, so that the user event arrives while the timer is still
        // running.
        options.retryMs = 500;
        QVERIFY(startRig(options));
        QTRY_COMPARE(m_rig->starts(), 1);
        m_rig->session().endSession();
        QTRY_VERIFY(RoFileServiceTestAccess::retryTimer(m_rig->service())->isActive());

        QVERIFY(signIn ? m_rig->harness.account().signIn(SessionHarness::kAccountUser)
                       : m_rig->harness.account().signOut());

        QTRY_VERIFY(!RoFileServiceTestAccess::retryTimer(m_rig->service())->isActive());
        QTRY_COMPARE(m_rig->starts(), sessions);
        // Twice the retry delay, so a retry that had not been cancelled would have run by now.
        QTest::qWait(1000);
        QCOMPARE(m_rig->registers(), sessions);
        QCOMPARE(m_rig->starts(), sessions);
    }

    // Guards against end notices piling up: if each sign-in connected the session's end signal
    // once more, a single end would be reported several times.
    void oneEndNoticeAfterFiveSignIns()
    {
        QVERIFY(startRig({}));
        QTRY_COMPARE(m_rig->starts(), 1);
        for (int signIn = 1; signIn <= 5; ++signIn) {
            QVERIFY(m_rig->harness.account().signIn(SessionHarness::kAccountUser));
            QTRY_COMPARE(m_rig->starts(), 1 + signIn);
        }
        const int notices = logCount(QStringLiteral("mqttThreadErr"));

        m_rig->session().endSession();

        // One register at the start, five for the sign-ins and one for the single retry.
        QTRY_COMPARE(m_rig->registers(), 7);
        QTest::qWait(3 * kRetryMs);
        QCOMPARE(logCount(QStringLiteral("mqttThreadErr")), notices + 1);
        QCOMPARE(m_rig->registers(), 7);
    }

    void signInDuringASession()
    {
        QVERIFY(startRig({}));
        QTRY_COMPARE(m_rig->starts(), 1);

        QVERIFY(m_rig->harness.account().signIn(SessionHarness::kAccountUser));

        const QString start = QStringLiteral("start:") + kToken;
        // The running session is stopped before the new one starts. That stop belongs to the
        // sign-in and must not count as a session end, so no retry may follow and the registers
        // stay at 2.
        QTRY_COMPARE(m_rig->session().calls(), (QStringList{start, "stop", start}));
        QTest::qWait(3 * kRetryMs);
        QCOMPARE(m_rig->registers(), 2);
        QVERIFY(!RoFileServiceTestAccess::retryTimer(m_rig->service())->isActive());
    }

    void connectionAuthorityRestartsTheSession()
    {
        QVERIFY(startRig({}));
        QTRY_COMPARE(m_rig->starts(), 1);
        QElapsedTimer elapsed;
        elapsed.start();

        m_rig->service().setConnectionAuthority(2, 1);

        // Checked without waiting: the stop has to happen inside the setConnectionAuthority call.
        QCOMPARE(m_rig->session().calls().last(), QStringLiteral("stop"));
        QTRY_COMPARE(m_rig->registers(), 2);
        // The restart goes through the retry delay and not at once. A tenth is allowed for because
        // Qt's coarse timers may fire up to 5 percent early; with 200 ms the limit is 180.
        QVERIFY2(elapsed.elapsed() >= kRetryMs * 9 / 10, qPrintable(QString::number(elapsed.elapsed())));
        QTRY_COMPARE(m_rig->starts(), 2);
        QTest::qWait(3 * kRetryMs);
        QCOMPARE(m_rig->registers(), 2);
    }

    void cancelSchedulesNothing()
    {
        RigOptions options;
        // The client answers Authorize with a cancel. The daemon must then leave it at one
        // register, with no session call and no timer running.
        options.answer = ClientAnswer::Cancel;
        QVERIFY(startRig(options));
        QTRY_COMPARE(logCount(QStringLiteral("OnCancel")), 1);
        QTest::qWait(3 * kRetryMs);
        QCOMPARE(m_rig->registers(), 1);
        QVERIFY(!RoFileServiceTestAccess::retryTimer(m_rig->service())->isActive());
        QCOMPARE(m_rig->session().calls(), QStringList());
    }

    // The cloud session's tunnel requests reach the edge service, queued, with the parameters they carry.
    void tunnelGlue()
    {
        QVERIFY(startRig({}));
        FakeEdgeProcess edge;
        QVERIFY(edge.start());

        // The strings are told apart by position: community, key, 1400, uid, gid, supernode
        // address, supernode port and virtual address.
        emit m_rig->session().sigStartN2N({"comm", "key", "1400", "1000", "1000", "10.0.0.1", "7654", "10.1.1.2"},
                                          false);

        QTRY_COMPARE(edge.events("record").size(), 1);
        const QJsonObject start = edge.events("record").first();
        const QVariantMap expected{{"community", "comm"},   {"deviceName", "nexo"}, {"supernodeIp", "10.0.0.1"},
                                   {"supernodePort", 7654}, {"encryptKey", "key"},  {"virtualIp", "10.1.1.2"},
                                   {"uid", "1000"},         {"gid", "1000"},        {"action", 1}};
        // Both sides are compared as text, because JSON numbers come back as doubles while the
        // expected port is an int.
        for (auto field = expected.begin(); field != expected.end(); ++field) {
            QCOMPARE(start.value(field.key()).toVariant().toString(), field.value().toString());
        }

        emit m_rig->session().sigStopN2N();

        QTRY_COMPARE(edge.events("record").size(), 2);
        // The edge service gets action 1 to start and 0 to stop.
        QCOMPARE(edge.events("record").last().value("action").toInt(), 0);
        // N2NControl is a single instance that outlives the rig, so the state this test left in it
        // is cleared by hand.
        N2NControlTestAccess::reset(*N2NControl::instance());
    }

private:
    // Sets up in dependency order: the servers listen first because the settings contain their
    // ports, the settings are loaded before the daemon starts, and the clients are on the bus by
    // then. Returns false at the first step that fails; the partly built rig stays in m_rig until
    // cleanup().
    bool startRig(const RigOptions& options)
    {
        m_rig = std::make_unique<Rig>();
        m_rig->server.setReply(options.reply);
        if (!m_rig->server.start()) {
            return false;
        }
        const QString environment = homeFile(QStringLiteral("environment"));
        if (!writeFile(environment, options.preRelease ? "LANG=C\nVORLENID_PRE=1\n" : "LANG=C\n")) {
            return false;
        }
        QString serverUrl = m_rig->server.baseUrl();
        if (!options.scheme.isEmpty()) {
            serverUrl.replace(QStringLiteral("https"), options.scheme);
        }
        QString account;
        // Both variants get the same addresses, so a pre-release run reaches the same fake server
        // and differs in the client id it sends.
        for (const QString& variant : {QStringLiteral("production"), QStringLiteral("preRelease")}) {
            account += QStringLiteral("%1CallbackUrl=%2\n%1ServerUrl=%3\n%1CaFile=%4\n")
                           .arg(variant, kCallbackUrl, serverUrl,
                                options.trustTestCa ? FakeAccountServer::caFile() : QString());
        }
        // A port of 0 means that the silent broker is not listening.
        if (!placeClientCertificate() || m_rig->broker.port() == 0) {
            return false;
        }
        const QString broker = QStringLiteral("ssl://127.0.0.1:%1").arg(m_rig->broker.port());
        // A single-value arg() fills the lowest placeholder still left, so the order of the calls
        // matters: the first takes %1 to %4, the next two %5 and %6, the last %7 for both brokers
        // and %8. The connect time-out of 600 seconds keeps an unanswered session from ending by
        // itself during a test.
        SessionHarness::loadSettings(
            QStringLiteral("[account]\n%1[paths]\nenvironmentFile=%2\nmachineIdFile=%3\n"
                           "channelKeyFile=%4\n[timers]\naccountRetryMs=%5\n"
                           "accountTokenTimeoutMs=%6\nmqttConnectTimeoutSeconds=600\n"
                           "[mqtt]\nproductionBroker=%7\npreReleaseBroker=%7\ntrustStore=%8\n")
                .arg(account, environment, homeFile(QStringLiteral("machine-id")), homeFile(QStringLiteral("key.txt")))
                .arg(options.retryMs)
                .arg(options.tokenTimeoutMs)
                .arg(broker, FakeAccountServer::caFile()));
        for (ClientName name : options.clients) {
            auto client = std::make_unique<FakeAccountClient>(name);
            // Set before the client starts, so that it already knows its answer when the daemon
            // calls.
            client->setAnswer(options.answer, kCode);
            if (!client->start()) {
                return false;
            }
            m_rig->clients[name] = std::move(client);
        }
        // Has to precede start(), because the startUp rows test what the daemon does with the
        // state it finds at start-up.
        m_rig->harness.setSignedIn(options.signedIn);
        return m_rig->harness.start(true);
    }

    // Counts matching lines since initTestCase(), across all tests so far, which is why callers
    // mostly compare with an earlier count.
    int logCount(const QString& text) const { return m_log->lines().filter(text).size(); }

    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<Rig> m_rig;
    // Every state the daemon sent, for the final look at the log.
    QStringList m_states;
};

QTEST_MAIN(TestAccountSignIn)
#include "tst_account_signin.moc"
