// A matched session with the fake phone: the user's answer to the phone's access request, the heartbeat, the echo,
// the phone's exit and interrupt, the end of the session with files in use or a tunnel, and the phone found again
// at another address.
#include "core/rofileservice.h"
#include "fakeedgeprocess.h"
#include "phonelink/rotransservice.h"
#include "rofileservicetestaccess.h"
#include "rotransservicetestaccess.h"
#include "sessionharness.h"
#include "utils/crypto.h"
#include "utils/processvalues.h"
#include "utils/randomids.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The settings text in initTestCase() is built from these constants, so waits written as multiples
// follow a changed value: 3 * kHeartbeatMs is 900 ms here. The heartbeat timeout is a literal 300
// in that text and has to be changed there.
constexpr int kHeartbeatMs = 300;
constexpr int kAnswerWaitMs = 400;
constexpr int kConnectTimeoutMs = 1000;
constexpr int kTunnelStopDelayMs = 100;

int countOf(const QStringList& events, const QString& event)
{
    return events.count(event);
}

// A listener on loopback whose backlog is full: connecting to it hangs.
class NeverAccepting
{
public:
    NeverAccepting()
    {
        // The port starts as 0, so bind() lets the kernel pick a free one and getsockname() reads
        // it back into the same address, which the fillers then connect to. If a step fails, the
        // constructor returns early with m_port still 0, and the test checks for that.
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_listener, 0) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        for (int& filler : m_fillers) {
            // The fillers are non-blocking because a connect to a full backlog would otherwise
            // hang this constructor too. Linux still queues one connection for a backlog of 0, so
            // two fillers are enough to take up the place.
            filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
        }
    }
    ~NeverAccepting()
    {
        // The fillers have to stay open for as long as the object lives, since they are what keeps
        // the backlog full. After an early return they are still -1, and close() then just fails.
        for (int filler : m_fillers) {
            close(filler);
        }
        close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_fillers[2] = {-1, -1};
    quint16 m_port = 0;
};

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so each row
// starts with its own freshly matched session and nothing a row does to the phone or the transport
// reaches the next one.
class TestSessionKeeping : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Short timers keep the tests quick, but they also set deadlines: an access question has
        // to be answered within 400 ms, and a third missed heartbeat follows the second by only a
        // few hundred milliseconds.
        SessionHarness::loadSettings(QStringLiteral("[timers]\nheartbeatIntervalMs=%1\nheartbeatTimeoutMs=300\n"
                                                    "userAnswerWaitMs=%2\nphoneConnectTimeoutMs=%3\n"
                                                    "phoneTunnelStopDelayMs=%4\n")
                                         .arg(kHeartbeatMs)
                                         .arg(kAnswerWaitMs)
                                         .arg(kConnectTimeoutMs)
                                         .arg(kTunnelStopDelayMs));
    }

    void init()
    {
        m_harness = std::make_unique<SessionHarness>();
        QVERIFY(m_harness->start(true));
        QVERIFY(m_harness->pair());
        // Starting and pairing send signals of their own. They are dropped here so that tests can
        // compare whole event lists and count signals from zero.
        m_harness->events().clear();
        m_harness->transportEvents().clear();
    }

    void cleanup() { m_harness.reset(); }

    void accessAnswerWithoutQuestionIsIgnored()
    {
        // The answer comes before any question. If it were remembered, the request below would be
        // granted at once with 200; instead it runs into the answer timeout, gets 500 and leaves
        // the access time at 0.
        m_harness->service().accessComputerAuth(true);
        QVERIFY(!m_harness->events().events().contains(QStringLiteral("sigRecvComputerAccessAuth()")));

        const HttpsReply reply = m_harness->phoneGet(QStringLiteral("/applyauth"));

        QCOMPARE(reply.status, 500);
        QCOMPARE(countOf(m_harness->transportEvents().events(), QStringLiteral("sigTransferResult(150000, 0)")), 1);
        QCOMPARE(RoTransServiceTestAccess::servedFiles(m_harness->transport()).accessTime(), 0);
    }

    void accessAnswered_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("status");
        QTest::newRow("yes") << true << 200;
        QTest::newRow("no") << false << 500;
    }

    void accessAnswered()
    {
        QFETCH(bool, accept);
        QFETCH(int, status);
        // Taken in whole seconds before the request goes out, so a stamp made within the same
        // second still passes the >= check below.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // The call is started without waiting for its reply, because the phone gets that reply
        // only after the user's answer, which this same function gives.
        const std::unique_ptr<HttpsCall> call = m_harness->startPhoneGet(QStringLiteral("/applyauth"));
        // The signal shows that the question is pending. An answer sent earlier would be ignored,
        // as accessAnswerWithoutQuestionIsIgnored() shows, and the row would end in a timeout.
        QVERIFY(m_harness->transportEvents().waitFor(QStringLiteral("sigTransferResult(150000, 0)")));
        m_harness->service().accessComputerAuth(accept);
        QVERIFY(call->wait());
        QCOMPARE(call->reply().status, status);
        const qint64 stamped = RoTransServiceTestAccess::servedFiles(m_harness->transport()).accessTime();
        // Only a yes stamps the access time; after a no it keeps its initial 0.
        QVERIFY(accept ? stamped >= before : stamped == 0);
    }

    void badTicketAsksNothing()
    {
        // The ticket is checked before the user is asked, so a wrong key gets 401 and no signal at
        // all.
        QCOMPARE(m_harness->phoneGet(QStringLiteral("/applyauth"), QStringLiteral("WrongKeyWrongKey")).status, 401);
        QVERIFY(m_harness->transportEvents().events().isEmpty());
    }

    void otherQuestionsAnswerEndsNoAccessWait()
    {
        QElapsedTimer timer;
        // Started before the request, so the measured time covers the whole answer wait and the
        // lower bound at the end holds.
        timer.start();
        const std::unique_ptr<HttpsCall> call = m_harness->startPhoneGet(QStringLiteral("/applyauth"));
        QVERIFY(m_harness->transportEvents().waitFor(QStringLiteral("sigTransferResult(150000, 0)")));
        // This yes belongs to a different question. Taken for the access answer it would give 200,
        // and merely ending the wait would give an early 500, so both the status and the elapsed
        // time are checked.
        m_harness->service().differentTesselIdConnectionResponce(true);
        QVERIFY(call->wait());
        QCOMPARE(call->reply().status, 500);
        QVERIFY(timer.elapsed() >= kAnswerWaitMs);
    }

    void heartbeatLost_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("silent phone") << true;
        QTest::newRow("404 counts") << false;
    }

    void heartbeatLost()
    {
        QFETCH(bool, silent);
        FakeReply reply;
        // Both rows have to end alike: a beat that gets no reply and a beat answered with 404 each
        // count as one miss.
        reply.action = silent ? FakeReply::Action::Silence : FakeReply::Action::Answer;
        reply.status = 404;
        m_harness->phone().setReply("GET", "/heartbeat", reply);
        // Beats sent since pairing are forgotten, so that the count below covers only those that
        // met the new reply.
        m_harness->phone().clearRequests();

        QVERIFY(m_harness->events().waitFor(QStringLiteral("SigInterrupt(0, , 0)"), 10000));
        QCOMPARE(m_harness->status(), int(TransServiceHost::StatusWaiting));
        // The third miss in a row ends the session with reason 0 and sets the status back to
        // waiting.
        QCOMPARE(requestsTo(m_harness->phone(), "/heartbeat"), 3);
        // No beat follows the session's end.
        QTest::qWait(3 * kHeartbeatMs);
        QCOMPARE(requestsTo(m_harness->phone(), "/heartbeat"), 3);
        // The loss is reported once for the session, not once for each miss.
        QCOMPARE(countOf(m_harness->transportEvents().events(), QStringLiteral("sigTransferResult(100002, 0)")), 1);
    }

    void noBeatWhileBusy()
    {
        FakeReply slowEcho;
        // The echo lasts 1500 ms, five heartbeat intervals, so beats that were not held back would
        // show up as several requests.
        slowEcho.delayMs = 5 * kHeartbeatMs;
        m_harness->phone().setReply("GET", "/echo", slowEcho);
        // Waiting for a beat first proves that the heartbeat is running; without that, the low
        // count below could also mean that it never started.
        QVERIFY(QTest::qWaitFor([this] { return requestsTo(m_harness->phone(), "/heartbeat") > 0; }));
        m_harness->phone().clearRequests();
        m_harness->service().echo(5);

        QVERIFY(m_harness->events().waitFor(QStringLiteral("sigEcho(0, , 5)")));

        // One beat may have been on its way when the echo started.
        QVERIFY(requestsTo(m_harness->phone(), "/heartbeat") <= 1);
        // Cleared once more to show that beats start again after the echo, rather than staying
        // off.
        m_harness->phone().clearRequests();
        QVERIFY(QTest::qWaitFor([this] { return requestsTo(m_harness->phone(), "/heartbeat") > 0; }));
    }

    void missesDoNotCarryIntoANewSession()
    {
        FakeReply notFound;
        notFound.status = 404;
        m_harness->phone().setReply("GET", "/heartbeat", notFound);
        RoTransService& transport = m_harness->transport();
        // Two misses are one short of the limit of three. The interrupt below has to land before
        // the next beat, or the session would end by itself first.
        QVERIFY(QTest::qWaitFor([&transport] { return transport.sessionKeeping().heartbeatMisses() == 2; }));
        m_harness->service().interrupt(true, 0);

        // The new session meets two misses and then a good reply. With the old two carried over,
        // its first 404 would be the third miss and end it; counted from zero it reaches 2 and the
        // good reply sets it back to 0.
        m_harness->phone().setRoute({"GET", "/heartbeat", {notFound, notFound, FakeReply()}, QString()});
        QVERIFY(m_harness->pair());
        QVERIFY(QTest::qWaitFor([&transport] { return transport.sessionKeeping().heartbeatMisses() == 2; }));
        QVERIFY(QTest::qWaitFor([&transport] { return transport.sessionKeeping().heartbeatMisses() == 0; }));

        QCOMPARE(m_harness->status(), int(TransServiceHost::StatusMatched));
        // The status alone would not show a loss followed by another match, so the absence of the
        // loss signal is checked as well.
        QVERIFY(!m_harness->transportEvents().events().contains(QStringLiteral("sigTransferResult(100002, 0)")));
    }

    void checkMatchedAnswersWhileABeatWaits()
    {
        FakeReply silence;
        silence.action = FakeReply::Action::Silence;
        m_harness->phone().setReply("GET", "/heartbeat", silence);
        m_harness->phone().clearRequests();
        // Once the phone has received the beat, it leaves it without a reply, so the call below is
        // made while the daemon still waits for up to 300 ms.
        QVERIFY(QTest::qWaitFor([this] { return requestsTo(m_harness->phone(), "/heartbeat") > 0; }));

        const qint64 elapsed = timedDaemonCall(QStringLiteral("checkMatched"));

        // The limit of 100 ms lies well below the heartbeat timeout, so a call that was held up
        // behind the waiting beat would exceed it. A negative time counts as a failure, and the
        // measured value goes into the message.
        QVERIFY2(elapsed >= 0 && elapsed < 100, qPrintable(QString::number(elapsed)));
    }

    void echoToAGonePhone_data()
    {
        QTest::addColumn<bool>("neverAccepts");
        QTest::addColumn<QString>("echo");
        // The two rows differ in how connecting fails: a closed port refuses at once, giving 3002,
        // while a full backlog never answers and runs into the connect timeout, giving 3013.
        QTest::newRow("nothing listens") << false << "sigEcho(3002, Connection, 9)";
        QTest::newRow("never accepts") << true << "sigEcho(3013, ConnectionTimeout, 9)";
    }

    void echoToAGonePhone()
    {
        QFETCH(bool, neverAccepts);
        QFETCH(QString, echo);
        // Created in both rows but used only in the second, where the session's phone address is
        // pointed at it while the paired phone keeps running.
        NeverAccepting listener;
        if (neverAccepts) {
            QVERIFY(listener.port() != 0);
            RoFileServiceTestAccess::setPhoneUrl(m_harness->service(),
                                                 QStringLiteral("https://127.0.0.1:%1").arg(listener.port()));
        } else {
            m_harness->phone().stop();
        }
        QElapsedTimer timer;
        timer.start();

        m_harness->service().echo(9);

        // The bound is the connect timeout of 1000 ms plus a second of slack, so an echo that
        // waited for some longer general timeout would fail here.
        QVERIFY(m_harness->events().waitFor(echo, kConnectTimeoutMs + 1000));
        QVERIFY(timer.elapsed() < kConnectTimeoutMs + 1000);
    }

    void exitPc()
    {
        QCOMPARE(m_harness->phoneGet(QStringLiteral("/exitpc")).status, 200);
        QCOMPARE(m_harness->phoneGet(QStringLiteral("/exitpc"), QString()).status, 401);
        // A signal wrongly sent for the rejected second request might arrive late. The short wait
        // gives it time to show up before the whole list is compared.
        QTest::qWait(50);
        QCOMPARE(m_harness->transportEvents().events(), QStringList{QStringLiteral("sigTransferResult(170000, 0)")});
    }

    void phoneInterrupts()
    {
        QCOMPARE(m_harness->phoneGet(QStringLiteral("/interrupt"), QStringLiteral("WrongKeyWrongKey")).status, 401);
        // The rejected interrupt must leave the session matched; the same request with the right
        // ticket ends it below.
        QCOMPARE(m_harness->status(), int(TransServiceHost::StatusMatched));

        QCOMPARE(m_harness->phoneGet(QStringLiteral("/interrupt")).status, 200);

        QVERIFY(m_harness->events().waitFor(QStringLiteral("SigInterrupt(0, , 3)")));
        const QStringList events = m_harness->events().events();
        const int request = events.indexOf(QStringLiteral("SigInterruptRequest(0, , 3)"));
        // indexOf() gives -1 for a missing event, which is smaller than any real index, so the
        // order check alone would pass without the request signal. Hence the test for >= 0.
        QVERIFY(request >= 0 && request < events.indexOf(QStringLiteral("SigInterrupt(0, , 3)")));
        // The ticket that was good a moment ago is refused, because it ended with the session.
        QCOMPARE(m_harness->phoneGet(QStringLiteral("/echo")).status, 401);
    }

    void fileInUseIsReportedBeforeTheEnd_data()
    {
        QTest::addColumn<bool>("byPhone");
        QTest::addColumn<QString>("end");
        QTest::newRow("the desktop interrupts") << false << "SigInterrupt(0, , 5)";
        QTest::newRow("the phone interrupts") << true << "SigInterrupt(0, , 3)";
    }

    void fileInUseIsReportedBeforeTheEnd()
    {
        QFETCH(bool, byPhone);
        QFETCH(QString, end);
        // The fake monitor now reports files in use. Both ways of ending, by the desktop with
        // reason 5 and by the phone with reason 3, must send the 1001 result before the end
        // signal.
        m_harness->monitor().occupied = true;
        if (byPhone) {
            QCOMPARE(m_harness->phoneGet(QStringLiteral("/interrupt")).status, 200);
        } else {
            m_harness->service().interrupt(false, 5);
        }
        QVERIFY(m_harness->events().waitFor(end));
        const QStringList events = m_harness->events().events();
        const int inUse = events.indexOf(QStringLiteral("sigTransferResult(1001, 0)"));
        QVERIFY2(inUse >= 0 && inUse < events.indexOf(end), qPrintable(events.join('\n')));
    }

    void tunnelStopsOnlyForATunnelledSession_data()
    {
        QTest::addColumn<bool>("tunnelled");
        QTest::addColumn<QList<int>>("actions");
        // The actions are those the fake edge process records, in order: 1 when the tunnel starts,
        // 0 when it stops. A session on the local network must cause neither.
        QTest::newRow("session on the local network") << false << QList<int>{};
        QTest::newRow("session through a tunnel") << true << QList<int>{1, 0};
    }

    void tunnelStopsOnlyForATunnelledSession()
    {
        QFETCH(bool, tunnelled);
        QFETCH(QList<int>, actions);
        FakeEdgeProcess edge;
        QVERIFY(edge.start());
        if (tunnelled) {
            N2nConfig config;
            config.community = QStringLiteral("phone");
            config.virtualIp = QStringLiteral("10.88.0.2");
            RoFileServiceTestAccess::startTunnel(m_harness->service(), config, true);
            // The start has to be on record before the session ends; otherwise the final list
            // could lack its first entry or hold it too late.
            QTRY_COMPARE(edge.events("record").size(), 1);
        }

        m_harness->service().interrupt(false, 0);

        QVERIFY(m_harness->events().waitFor(QStringLiteral("SigInterrupt(0, , 0)")));
        // Only time shows that a delayed stop did not come.
        QTest::qWait(3 * kTunnelStopDelayMs);
        // Reads the records anew on each call, so QTRY_COMPARE below sees a record that arrives
        // while it is retrying.
        auto sent = [&edge] {
            QList<int> records;
            for (const QJsonObject& record : edge.events("record")) {
                records.append(record.value("action").toInt());
            }
            return records;
        };
        QTRY_COMPARE(sent(), actions);
    }

    void phoneFoundAgainWhileMatched_data()
    {
        QTest::addColumn<bool>("sameCertificate");
        QTest::newRow("the same phone") << true;
        QTest::newRow("another certificate") << false;
    }

    void phoneFoundAgainWhileMatched()
    {
        QFETCH(bool, sameCertificate);
        const QString folder = QDir::homePath() + QStringLiteral("/other-phone");
        QVERIFY(QDir().mkpath(folder));
        // A phone with another certificate needs its own key pair, made in a separate folder so
        // that the files of the session's phone stay untouched. The other row uses the default
        // certificate.
        QVERIFY(ensureDesktopCertificate(folder + "/phone.crt", folder + "/phone.key"));
        std::unique_ptr<FakePhone> moved =
            sameCertificate ? std::make_unique<FakePhone>()
                            : std::make_unique<FakePhone>(folder + "/phone.crt", folder + "/phone.key");
        moved->setReply("POST", "/grant", FakeReply());
        QVERIFY(moved->start());

        // The signal is emitted by hand, as if a search had just found the phone at the new
        // address, so no real search is needed.
        emit m_harness->transport().sigMdnsQuery(moved->baseUrl());

        // Being found again starts a new grant in the background. Until it is settled the session
        // stays matched and the queue still accepts jobs.
        QCOMPARE(m_harness->status(), int(TransServiceHost::StatusMatched));
        QVERIFY(m_harness->transport().handoutTask(
            {uniqueTimestampMs(), ETT_Download, QStringLiteral("/sd/a.jpg"), QDir::homePath() + "/a.jpg", 4, true}));
        if (sameCertificate) {
            // With the same certificate the new address is granted by exactly one request and
            // becomes the session's phone address.
            QVERIFY(m_harness->events().waitFor(
                QStringLiteral("sigCurrentStatus(4, %1, , 0)").arg(SessionHarness::kPhoneName)));
            QCOMPARE(requestsTo(*moved, "/grant"), 1);
            QCOMPARE(m_harness->service().phoneUrl(), moved->baseUrl());
        } else {
            // With another certificate the grant fails with 3010 before any request reaches that
            // phone, so neither the grant nor the job handed out above is sent to a stranger.
            QVERIFY(m_harness->transportEvents().waitFor(QStringLiteral("sigGrantResult(3010, 0)")));
            QVERIFY(moved->requests().isEmpty());
        }
    }

private:
    std::unique_ptr<SessionHarness> m_harness;
};

// The Q_OBJECT class lives in this source file, so its moc output has to be included after it;
// without that the meta-object code would be missing at link time.
QTEST_MAIN(TestSessionKeeping)
#include "tst_session_keeping.moc"
