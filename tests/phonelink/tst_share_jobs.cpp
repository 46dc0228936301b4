// Share jobs on a fake link, the fake phone standing for the peer computer: each outcome of an offer reported once
// with its ticket given back, a stop that ends the offer's retry wait and the wait for the user's answer, the files
// of an accepted offer with their progress, a cancel during a body, and the stop test of a job with a peer; and the
// peer search, which the user's stop ends after the pass it is in.
#include "fakejoblink.h"
#include "fakephone.h"
#include "fixturefiles.h"
#include "phonelink/livejobs.h"
#include "phonelink/shareanswers.h"
#include "phonelink/shareoffers.h"
#include "phonelink/sharereceipts.h"
#include "phonelink/sharereceivejob.h"
#include "phonelink/sharesending.h"
#include "phonelink/sharesendjob.h"
#include "resultcodes.h"
#include "utils/daemonrecords.h"
#include "utils/daemonsettings.h"
#include "utils/peerdirectory.h"
#include "utils/transportstop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

// Runs the sending and receiving share jobs and the peer search against fakes, then compares the
// signals they emit with the requests the fake phone recorded and the state left behind. Each test
// sets up a route, a ticket or a cancel mark, builds a job, attaches spies and runs it, on the
// test's thread or on a worker that is then stopped. Link, peers and offers are the state that
// jobs and tests share, and init() renews them before each test, so no mark or ticket carries
// over. The phone's server alone keeps running, with its routes and records cleared. The search
// tests take their timing from FakePeers, whose counters tell how many searches ran and whether
// two overlapped.
Q_DECLARE_METATYPE(FakeReply)

namespace {

// Serves as task id, as the id of cancel marks and, written as the text "51", as the tunnel
// ticket, so one number ties a job to its mark and its ticket.
constexpr quint64 kShareId = 51;
constexpr quint64 kContext = 9;
const QString kPeer = QStringLiteral("peer-b");
// Far longer than any test may take: only a stop ends such a wait in time.
constexpr int kLongWaitMs = 60000;
// A twentieth of kLongWaitMs: a wait that ran its full time cannot pass, while a slow thread start
// still can.
constexpr qint64 kPromptEndMs = 3000;

// The peers of a test: the fake phone's address for every host id; a found peer holds its tunnel ticket. A search
// finds found devices and tells onSearch its number; with queryMs, it waits that long unless stopped, as an mDNS
// query does, and counts the searches that run at once.
class FakePeers : public PeerDirectory
{
public:
    void clearPeers() override {}
    // Gives the device count both through count and as the text "[n]", so found = 1 lists "[1]"
    // and found = 0 lists "[0]". The second form is what CountedSearches counts as empty.
    QString searchPeers(int& count, bool, const TransportStop& stop) override
    {
        // The increment returns the new value, so a search that begins while another is still
        // between here and its decrement sees 2.
        const int running = ++searching;
        mostAtOnce = std::max(mostAtOnce.load(), running);
        // Set before the wait, so a query that a stop cuts short still answers with its devices
        // rather than with an empty list.
        count = found;
        // Kept in a local because another thread's search may raise the counter before onSearch is
        // called.
        const int search = ++searches;
        // Called on the searching thread before the wait, so a stop made in here falls inside the
        // pass.
        if (onSearch) {
            onSearch(search);
        }
        if (queryMs > 0) {
            stop.pause(std::chrono::milliseconds(queryMs));
        }
        --searching;
        return QStringLiteral("[%1]").arg(found);
    }
    bool resolvePeerUrl(const QString&, QString& resolved, const QString& ticket, bool, const TransportStop&) override
    {
        // An empty url plays a peer that cannot be found; no ticket is kept then, so there is none
        // to give back later.
        if (url.isEmpty()) {
            return false;
        }
        resolved = url;
        heldTicket = ticket;
        return true;
    }
    bool removeTicket(const QString& ticket) override
    {
        // The emptiness test keeps an empty ticket from matching when none is held. With "51"
        // held, the first removal of "51" returns true and a second returns false.
        const bool held = !heldTicket.isEmpty() && heldTicket == ticket;
        // Cleared even when the ticket did not match, so one call with a wrong ticket also loses
        // the held one.
        heldTicket.clear();
        return held;
    }
    bool stopPeerN2n(const QString&, const TransportStop&) override { return true; }
    QString tunnelPeerAt(const QString&) override { return QString(); }
    // As new, every peer at baseUrl.
    void reset(const QString& baseUrl)
    {
        url = baseUrl;
        heldTicket.clear();
        found = 0;
        searches = 0;
        onSearch = nullptr;
        queryMs = 0;
        searching = 0;
        mostAtOnce = 0;
    }

    QString url;
    QString heldTicket;
    std::atomic_int found{0};
    std::atomic_int searches{0};
    // Not atomic, unlike the counters: set it before a search starts on another thread. It may
    // refer to a test's locals, and reset() drops it before the next test.
    std::function<void(int search)> onSearch;
    std::atomic_int queryMs{0};
    std::atomic_int searching{0};
    std::atomic_int mostAtOnce{0};
};

// A sender whose peer searches count the device lists they report, from any thread: first lists, updates, and
// lists without a device.
struct CountedSearches
{
    // Connects in the constructor, so the counts cover a search from its first list on.
    CountedSearches(JobLink& link, PeerDirectory& peers) : sending(link, peers, jobs, stop)
    {
        // Makes one handler per counter. The reference kind is bound to a member of this object,
        // not to the lambda's own parameter, so the handler stays valid after counted has
        // returned.
        const auto counted = [this](std::atomic_int& kind) {
            return [this, &kind](const QString& devices) {
                ++kind;
                // The comparison adds 1 for a list without a device and 0 otherwise, whichever of
                // the two signals brought it.
                empty += devices == QStringLiteral("[0]");
            };
        };
        // A direct connection counts on the thread that emits. A queued one would wait for the
        // event loop of the test's thread, and the counts would lag behind the searches.
        QObject::connect(&sending, &ShareSending::sigDevList, &sending, counted(first), Qt::DirectConnection);
        QObject::connect(&sending, &ShareSending::sigDevListUpdate, &sending, counted(updates), Qt::DirectConnection);
    }

    // Jobs and stop stand before sending because its constructor is given both; members are built
    // in this order and destroyed in reverse, so they also outlive it.
    LiveJobs jobs;
    TransportStop stop;
    ShareSending sending;
    std::atomic_int first{0};
    std::atomic_int updates{0};
    std::atomic_int empty{0};
};

FakeReply replyOf(int status, const QByteArray& body = QByteArray())
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

QStringList codes(const QSignalSpy& spy)
{
    QStringList list;
    for (const QList<QVariant>& arguments : spy) {
        list.append(arguments.at(0).value<TransferResult>().code);
    }
    return list;
}

// "true:peer-b" for each commit result a spy recorded.
QStringList commits(const QSignalSpy& spy)
{
    QStringList list;
    for (const QList<QVariant>& arguments : spy) {
        // Argument 0 is the outcome and argument 4 the peer's id. An offer that found no peer
        // gives "false:" with nothing after the colon.
        list.append(QLatin1String(arguments.at(0).toBool() ? "true:" : "false:") + arguments.at(4).toString());
    }
    return list;
}

// Only the three timers that tests vary are parameters. A test that needs others than init()
// loaded calls this again before it builds its job.
void loadSettings(int retryDelayMs, int retryWindowMs, int answerWaitMs)
{
    DaemonSettings::load(writeDaemonSettings(QStringLiteral("[timers]\nshareRetryDelayMs=%1\nshareRetryWindowMs=%2\n"
                                                            "userAnswerWaitMs=%3\nshareConnectTimeoutMs=2000\n"
                                                            "shareFileTimeoutMs=2000\nshareCancelTimeoutMs=2000\n"
                                                            "peerSearchLimitMs=20000\n")
                                                 .arg(retryDelayMs)
                                                 .arg(retryWindowMs)
                                                 .arg(answerWaitMs)));
}

// Runs work on a thread of its own, stops job once the thread began, and returns how long the work took.
template <typename Job, typename Work> qint64 stopWhileRunning(Job& job, const Work& work, FakePhone* peer = nullptr)
{
    // Without this flag the stop could come before the worker was even scheduled, and the test
    // would say little about stopping a running job.
    std::atomic_bool began{false};
    QElapsedTimer running;
    running.start();
    std::thread worker([&] {
        began = true;
        work();
    });
    while (!began) {
        std::this_thread::yield();
    }
    // With a peer given, the stop also waits until the phone has recorded a request. This relies
    // on init() having cleared the older ones.
    if (peer) {
        peer->waitForRequests(1);
    }
    job.stop();
    // Joined before the time is read, so the result covers the job's whole way out, and what the
    // worker recorded can be read without a race.
    worker.join();
    return running.elapsed();
}

} // namespace

// Qt Test runs each private slot as a test, with init() before each. A slot whose name ends in
// _data fills the rows for the slot it is named after, and init() then runs before each row.
class TestShareJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The spies store signal arguments as QVariant, and codes() reads TransferResult back out
        // of them, so the record types must be registered before the first spy is made.
        registerDaemonRecordTypes();
        QVERIFY(m_peer.start());
    }

    void init()
    {
        // Retries end within a third of a second, while the wait for a user's answer lasts a
        // minute unless a test loads less or stops the job.
        loadSettings(50, 300, kLongWaitMs);
        m_peer.clearRoutes();
        m_peer.clearRequests();
        m_link = std::make_unique<FakeJobLink>(m_peer.baseUrl());
        m_peers.reset(m_peer.baseUrl());
        m_offers = std::make_unique<ShareOffers>();
    }

    // Sets both phone conditions, interrupted and unmatched, and expects no stop from either; a
    // job with a peer ends by its cancel mark or by stop().
    void peerJobIgnoresThePhoneSession()
    {
        ShareSendJob job(*m_link, offerTask(), m_peers, *m_offers);
        m_link->interrupted = true;
        m_link->matched = false;
        QCOMPARE(job.stopReason(), TransferJob::Stop::None);
        m_link->cancels().mark(kShareId);
        QCOMPARE(job.stopReason(), TransferJob::Stop::Cancelled);
        // The cancel mark is still set here, so this also checks that a transport stop takes
        // precedence over a cancel.
        job.stop();
        QCOMPARE(job.stopReason(), TransferJob::Stop::Stopped);
    }

    // The column released counts tickets given back, and offers counts the posts that reached the
    // phone. An outcome shows up either as a transfer result or as a commit result, or as neither
    // after a cancel.
    void offerEnds_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("peerFound");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QStringList>("commitResults");
        QTest::addColumn<int>("released");
        QTest::addColumn<int>("offers");
        const QString refused = QStringLiteral("false:") + kPeer;
        // The search for the peer fails before a ticket is held, hence 0 released and 0 offers,
        // and the commit result carries no peer id.
        QTest::newRow("peer not found") << replyOf(200) << false << false << QStringList() << QStringList{"false:"} << 0
                                        << 0;
        // The peer was already resolved, so its ticket must be given back although no offer was
        // posted; a cancel reports nothing to the user.
        QTest::newRow("cancelled before it went out")
            << replyOf(200) << true << true << QStringList() << QStringList() << 1 << 0;
        // A lost connection counts as a failed transfer, while an HTTP answer that is not an
        // acceptance counts as the peer's refusal and names the peer.
        QTest::newRow("no reply") << FakeReply::dropped() << true << false << QStringList{ResultCode::ShareSendFailed}
                                  << QStringList() << 1 << 1;
        QTest::newRow("refused") << replyOf(500) << true << false << QStringList() << QStringList{refused} << 1 << 1;
        // Status 200 with "true" is not enough: the answer must repeat the ticket of this offer,
        // or the job treats it as refused.
        QTest::newRow("answered with another ticket")
            << replyOf(200, R"({"result":"true","ticket":"not-ours"})") << true << false << QStringList()
            << QStringList{refused} << 1 << 1;
        QTest::newRow("answered without a ticket")
            << replyOf(200, R"({"result":"true"})") << true << false << QStringList() << QStringList{refused} << 1 << 1;
    }

    void offerEnds()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, peerFound);
        QFETCH(bool, cancelled);
        QFETCH(QStringList, results);
        QFETCH(QStringList, commitResults);
        QFETCH(int, released);
        QFETCH(int, offers);
        m_peer.setReply("POST", "/zidedurededecommit", reply);
        // Makes FakePeers::resolvePeerUrl return false.
        if (!peerFound) {
            m_peers.url.clear();
        }
        if (cancelled) {
            m_link->cancels().mark(kShareId);
        }
        ShareSendJob job(*m_link, offerTask(), m_peers, *m_offers);
        QSignalSpy transferResults(&job, &ShareSendJob::sigTransferResult);
        QSignalSpy commitSpy(&job, &ShareSendJob::sigQuiklyShareCommitResult);
        QSignalSpy releasedSpy(&job, &ShareSendJob::sigN2nTicketReleased);

        job.offer();
        QCOMPARE(codes(transferResults), results);
        QCOMPARE(commits(commitSpy), commitResults);
        QCOMPARE(releasedSpy.size(), released);
        QCOMPARE(sentTo("/zidedurededecommit").size(), offers);
        // In the cancelled row the job must have taken the mark itself; one left behind would
        // cancel a later job with the same id.
        QVERIFY(!m_link->cancels().contains(kShareId));
        if (offers > 0) {
            // Reached only with at least one offer on record, since first() needs a list that is
            // not empty. The job makes its own ticket, so the expected value is read back from
            // m_offers.
            const FakeRequest sent = sentTo("/zidedurededecommit").first();
            QCOMPARE(sent.header("ZidedurEdede-Taskid"), QByteArray::number(kShareId));
            QCOMPARE(sent.header("ZidedurEdede-Ticket"), m_offers->ticket(kShareId).toUtf8());
        }
    }

    // Status 423 means busy, which is retried, unlike the 500 that offerEnds() takes as a refusal
    // at once. When the window closes, the end comes as one transfer result and not as a commit
    // result. By the timers about six retries fit in, 300 / 50; the test asks for three posts in
    // all, to allow for a slow machine.
    void busyPeerPastTheWindowRefusesOnce()
    {
        m_peer.setReply("POST", "/zidedurededecommit", replyOf(423));
        ShareSendJob job(*m_link, offerTask(), m_peers, *m_offers);
        QSignalSpy transferResults(&job, &ShareSendJob::sigTransferResult);
        QSignalSpy commitSpy(&job, &ShareSendJob::sigQuiklyShareCommitResult);
        QSignalSpy releasedSpy(&job, &ShareSendJob::sigN2nTicketReleased);

        job.offer();
        QCOMPARE(codes(transferResults), QStringList{ResultCode::ShareRefused});
        QCOMPARE(commitSpy.size(), 0);
        QCOMPARE(releasedSpy.size(), 1);
        // Offered every 50 ms for 300 ms after the first busy answer.
        QVERIFY2(sentTo("/zidedurededecommit").size() >= 3,
                 qPrintable(QString::number(sentTo("/zidedurededecommit").size())));
    }

    void stopEndsTheOffersRetryWait()
    {
        // Delay and window are both a minute, so neither can end the offer within kPromptEndMs and
        // only the stop is left to do it.
        loadSettings(kLongWaitMs, kLongWaitMs, kLongWaitMs);
        m_peer.setReply("POST", "/zidedurededecommit", replyOf(423));
        ShareSendJob job(*m_link, offerTask(), m_peers, *m_offers);
        QSignalSpy transferResults(&job, &ShareSendJob::sigTransferResult);
        QSignalSpy commitSpy(&job, &ShareSendJob::sigQuiklyShareCommitResult);
        QSignalSpy releasedSpy(&job, &ShareSendJob::sigN2nTicketReleased);

        // Passing the phone puts the first offer on record before the stop, so the count below
        // must be exactly one: not zero, and not two through a retry.
        const qint64 took = stopWhileRunning(
            job, [&] { job.offer(); }, &m_peer);
        QVERIFY2(took < kPromptEndMs, qPrintable(QString::number(took)));
        QCOMPARE(sentTo("/zidedurededecommit").size(), 1);
        // A stopped offer is silent, with neither a failure nor a refusal reported, but its ticket
        // still goes back.
        QCOMPARE(transferResults.size(), 0);
        QCOMPARE(commitSpy.size(), 0);
        QCOMPARE(releasedSpy.size(), 1);
    }

    // Sends a folder with a subfolder and a single file in one job, then checks the three posts
    // that result. The sizes 3000, 5000 and 100 differ, so the total of 8100 comes out right only
    // if each file is counted once.
    void sendDeliversEveryFile()
    {
        const QString folder = makeFolder(QStringLiteral("album"), {{"a.jpg", 3000}, {"sub/b.jpg", 5000}});
        const QString single = makeFile(QStringLiteral("note.txt"), 100);
        m_peer.setReply("POST", "/zideduredederecv", replyOf(200));
        // Stands for an accepted offer: send() takes its ticket from m_offers and fails without
        // one, as the first row of sendEnds_data() shows.
        m_offers->begin(kShareId, QStringLiteral("t-1"));
        ReusedClient client(true);
        ShareSendJob job(*m_link, sendTask({folder, single}), m_peers, *m_offers, &client);
        QSignalSpy transferResults(&job, &ShareSendJob::sigTransferResult);
        QSignalSpy releasedSpy(&job, &ShareSendJob::sigN2nTicketReleased);
        // The ticket a resolved peer would have left. It has to be the share id as text, or
        // removeTicket() would answer false.
        m_peers.heldTicket = QString::number(kShareId);

        QVERIFY(job.send());
        // Three small files give one progress report, at 100, and then the end; progress is
        // counted over the share and not per file.
        QCOMPARE(codes(transferResults), (QStringList{ResultCode::ShareSendProgress, ResultCode::ShareSent}));
        QCOMPARE(transferResults.at(0).at(0).value<TransferResult>().progress, 100);
        QCOMPARE(transferResults.at(1).at(1).toULongLong(), kContext);
        QCOMPARE(releasedSpy.size(), 1);
        // A finished share forgets its ticket.
        QVERIFY(m_offers->ticket(kShareId).isEmpty());
        const QList<FakeRequest> sent = sentTo("/zideduredederecv");
        QCOMPARE(sent.size(), 3);
        QStringList folders;
        for (const FakeRequest& request : sent) {
            QCOMPARE(request.header("ZidedurEdede-Ticket"), QByteArray("t-1"));
            // Each post carries the size of the whole share, 3000 + 5000 + 100 = 8100, and not
            // that of its own file.
            QCOMPARE(request.header("ZidedurEdede-Totalsize"), QByteArray("8100"));
            folders.append(QString::fromUtf8(request.header("ZidedurEdede-FILEDIR")));
        }
        // Sorted because the order of the posts is not part of what is checked.
        folders.sort();
        // A file picked by itself has an empty folder, while files from a folder keep their path
        // from that folder's own name down.
        QCOMPARE(folders, (QStringList{QString(), QStringLiteral("album"), QStringLiteral("album/sub")}));
    }

    // The column how names the moment a test interferes: "before" marks a cancel ahead of send(),
    // "cancel" and "stop" act at the first progress, and an empty text leaves the job alone.
    void sendEnds_data()
    {
        QTest::addColumn<bool>("begun");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QStringList>("results");
        const QString progress = ResultCode::ShareSendProgress;
        const int small = 1000;
        // 4 MiB, so that most of the body is still unsent when the first progress arrives; the
        // small file would be gone by then.
        const int large = 4 * 1024 * 1024;
        QTest::newRow("offer never made")
            << false << replyOf(200) << QString() << small << QStringList{ResultCode::ShareSendFailed};
        QTest::newRow("peer drops the file")
            << true << FakeReply::dropped() << QString() << small << QStringList{ResultCode::ShareSendFailed};
        QTest::newRow("cancelled before") << true << replyOf(200) << QStringLiteral("before") << small << QStringList();
        // A cancel ends with no result after the progress, as the user asked for it.
        QTest::newRow("cancelled during the body")
            << true << replyOf(200) << QStringLiteral("cancel") << large << QStringList{progress};
        // Unlike a stopped offer, a send stopped in its body does report a failure.
        QTest::newRow("stopped during the body") << true << replyOf(200) << QStringLiteral("stop") << large
                                                 << QStringList{progress, ResultCode::ShareSendFailed};
    }

    void sendEnds()
    {
        QFETCH(bool, begun);
        QFETCH(FakeReply, reply);
        QFETCH(QString, how);
        QFETCH(int, bytes);
        QFETCH(QStringList, results);
        const QString file = makeFile(QStringLiteral("film.mp4"), bytes);
        m_peer.setReply("POST", "/zideduredederecv", reply);
        if (begun) {
            m_offers->begin(kShareId, QStringLiteral("t-2"));
        }
        if (how == QLatin1String("before")) {
            m_link->cancels().mark(kShareId);
        }
        ShareSendJob job(*m_link, sendTask({file}), m_peers, *m_offers);
        QSignalSpy transferResults(&job, &ShareSendJob::sigTransferResult);
        QSignalSpy releasedSpy(&job, &ShareSendJob::sigN2nTicketReleased);
        m_peers.heldTicket = QString::number(kShareId);
        // At the first progress, a quarter of the body in.
        connect(&job, &ShareSendJob::sigTransferResult, this, [&](const TransferResult& result) {
            // The failure after a stop comes through the same signal, so the handler acts on
            // progress only. It runs inside send(), on the same thread, which puts the cancel or
            // stop in the middle of the body.
            if (result.code != QLatin1String(ResultCode::ShareSendProgress)) {
                return;
            }
            if (how == QLatin1String("cancel")) {
                m_link->cancels().mark(kShareId);
            } else if (how == QLatin1String("stop")) {
                job.stop();
            }
        });

        QVERIFY(!job.send());
        QCOMPARE(codes(transferResults), results);
        // Each way of ending gives the ticket back exactly once, even where the offer was never
        // made.
        QCOMPARE(releasedSpy.size(), 1);
        QVERIFY(!m_link->cancels().contains(kShareId));
    }

    void cancel_data()
    {
        QTest::addColumn<bool>("begun");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QStringList>("results");
        // With no ticket for the id there is nothing to call off: cancel() succeeds without a
        // request and without a result.
        QTest::newRow("offer never made") << false << replyOf(200) << true << QStringList();
        QTest::newRow("peer answers") << true << replyOf(200) << true << QStringList{ResultCode::ShareSendCancelled};
        QTest::newRow("peer drops it") << true << FakeReply::dropped() << false << QStringList();
    }

    void cancel()
    {
        QFETCH(bool, begun);
        QFETCH(FakeReply, reply);
        QFETCH(bool, answered);
        QFETCH(QStringList, results);
        m_peer.setReply("GET", "/zideduredederecvcancel", reply);
        if (begun) {
            m_offers->begin(kShareId, QStringLiteral("t-3"));
        }
        ShareSendJob job(*m_link, offerTask(), m_peers, *m_offers);
        QSignalSpy transferResults(&job, &ShareSendJob::sigTransferResult);

        QCOMPARE(job.cancel(), answered);
        QCOMPARE(codes(transferResults), results);
        QCOMPARE(sentTo("/zideduredederecvcancel").size(), begun ? 1 : 0);
        // Guards first(), which must not be called on an empty list.
        if (begun) {
            QCOMPARE(sentTo("/zideduredederecvcancel").first().header("ZidedurEdede-Ticket"), QByteArray("t-3"));
        }
    }

    // The receiving side: offer() asks the user through a signal and then blocks for up to the
    // minute that init() loaded. The stop must end that wait, tell the user that the offer is over
    // and answer the sender with 500.
    void stopEndsTheWaitForTheUsersAnswer()
    {
        ShareAnswers answers;
        ShareReceipts receipts;
        const httplib::Request request = offerRequest();
        ShareReceiveJob job(*m_link, request, answers, receipts);
        QVERIFY(job.isWellFormed());
        QSignalSpy transferResults(&job, &ShareReceiveJob::sigTransferResult);
        QSignalSpy requests(&job, &ShareReceiveJob::sigQuiklyShareCommitRequest);
        httplib::Response response;

        const qint64 took = stopWhileRunning(job, [&] { job.offer(response, false); });
        QVERIFY2(took < kPromptEndMs, qPrintable(QString::number(took)));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).at(0).toULongLong(), kShareId);
        QCOMPARE(codes(transferResults), QStringList{ResultCode::ShareOfferEnded});
        QCOMPARE(response.status, 500);
    }

    void acceptedOfferAnswersItsTicket()
    {
        // Cuts the wait for an answer to 2 s, so a lost answer fails the test quickly instead of
        // after a minute.
        loadSettings(50, 300, 2000);
        ShareAnswers answers;
        ShareReceipts receipts;
        const httplib::Request request = offerRequest();
        ShareReceiveJob job(*m_link, request, answers, receipts);
        // Answers from within the signal, while offer() is still emitting it, so no second thread
        // is needed and the answer must count even though it is given that early.
        connect(&job, &ShareReceiveJob::sigQuiklyShareCommitRequest, this, [&](qulonglong id) {
            answers.show(id);
            answers.answer(id, true, QDir::homePath());
        });
        QSignalSpy transferResults(&job, &ShareReceiveJob::sigTransferResult);
        httplib::Response response;

        job.offer(response, true);
        QCOMPARE(response.status, 200);
        // The reply repeats the sender's ticket, the very thing the sending job insists on in
        // offerEnds().
        QVERIFY(QByteArray::fromStdString(response.body).contains("t-4"));
        QCOMPARE(transferResults.size(), 0);
        // Accepting also files the ticket under the share id, so that it can be checked later.
        QVERIFY(receipts.checkTicket(QString::number(kShareId), QStringLiteral("t-4")));
    }

    // Searches count from 1, the first giving the list and later ones updates. With stopAt 4,
    // searches 2, 3 and 4 give three updates; with stopAt 1, the list is still followed by one
    // update.
    void stopDevSearchEndsTheSearchAfterItsPass_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<int>("updates");
        QTest::newRow("during the first search") << 1 << 1;
        QTest::newRow("during the third update") << 4 << 3;
    }

    void stopDevSearchEndsTheSearchAfterItsPass()
    {
        QFETCH(int, stopAt);
        QFETCH(int, updates);
        LiveJobs jobs;
        TransportStop stop;
        ShareSending sending(*m_link, m_peers, jobs, stop);
        m_peers.found = 1;
        // The stop comes from the thread that is searching, so stopDevSearch() must not wait for
        // the search to end, or it would wait for itself.
        m_peers.onSearch = [&](int search) {
            if (search == stopAt) {
                sending.stopDevSearch();
            }
        };
        QSignalSpy listSpy(&sending, &ShareSending::sigDevList);
        QSignalSpy updateSpy(&sending, &ShareSending::sigDevListUpdate);

        sending.devSearchTask({});
        QCOMPARE(listSpy.size(), 1);
        QCOMPARE(updateSpy.size(), updates);
    }

    void aNewSearchEndsTheLastOne_data()
    {
        QTest::addColumn<bool>("stoppedFirst");
        QTest::newRow("the last search stopped just before") << true;
        QTest::newRow("the last search still running") << false;
    }

    // A send starts a search while the last one queries, stopped or not: the last one ends at once and reports
    // nothing more; the new one runs alone and reports the peer in its list and every update.
    void aNewSearchEndsTheLastOne()
    {
        QFETCH(bool, stoppedFirst);
        CountedSearches lists(*m_link, m_peers);
        ShareSending& sending = lists.sending;
        m_peers.found = 1;
        // The first search cannot leave its query by itself within the time the checks below
        // allow.
        m_peers.queryMs = 60000;
        std::atomic_bool firstEnded{false};
        std::thread first([&] {
            sending.devSearchTask({});
            firstEnded = true;
        });
        // Waits until the first search has entered its query, so the second one really meets a
        // search under way. The QTRY macros poll for up to five seconds by default.
        QTRY_COMPARE(int(m_peers.searches), 1);
        if (stoppedFirst) {
            sending.stopDevSearch();
        }
        // Short queries from here on let the new search reach several updates quickly.
        m_peers.queryMs = 20;
        std::thread second([&] { sending.devSearchTask({}); });
        QTRY_VERIFY(firstEnded);
        // One list from two searches: the ended one must not report what its broken query
        // returned.
        QTRY_COMPARE(int(lists.first), 1);
        // Several updates show that the new search keeps going and was not caught by the stop
        // meant for the last one.
        QTRY_VERIFY(lists.updates >= 3);
        // A search goes on until it is ended, so without this the join below would not return.
        sending.interruptDevSearch();
        second.join();
        first.join();
        QCOMPARE(int(m_peers.mostAtOnce), 1);
        QCOMPARE(int(lists.empty), 0);
    }

    // Ten sends, each started while the last one's search runs, every other one just after the last was stopped:
    // one search runs at a time, and each send lists the peer.
    void tenSendsListThePeerEachTime()
    {
        CountedSearches lists(*m_link, m_peers);
        ShareSending& sending = lists.sending;
        m_peers.found = 1;
        m_peers.queryMs = 20;
        std::vector<std::thread> sends;
        for (int send = 0; send < 10; ++send) {
            // Odd sends follow a stop and even ones meet a search still running, so both ways of
            // taking over alternate.
            if (send % 2 == 1) {
                sending.stopDevSearch();
            }
            sends.emplace_back([&] { sending.devSearchTask({}); });
            // Each send must add exactly one list before the next starts: 1 after the first send,
            // 10 after the last.
            QTRY_COMPARE(int(lists.first), send + 1);
        }
        // Ends the tenth search; the nine before it were each ended by the send that followed, so
        // all ten threads can be joined.
        sending.interruptDevSearch();
        for (std::thread& thread : sends) {
            thread.join();
        }
        QCOMPARE(int(m_peers.mostAtOnce), 1);
        QCOMPARE(int(lists.empty), 0);
    }

private:
    // The requests on path: a body that an earlier test broke off may be recorded late.
    QList<FakeRequest> sentTo(const QByteArray& path) const
    {
        // Filtering by path lets tests count requests exactly, whatever else the phone recorded.
        QList<FakeRequest> sent;
        for (const FakeRequest& request : m_peer.requests()) {
            if (request.path == path) {
                sent.append(request);
            }
        }
        return sent;
    }

    static FileTask offerTask()
    {
        // Files of two kinds: the preview is a picture of ours, made on any thread.
        const QStringList paths{QStringLiteral("/nowhere/a.txt"), QStringLiteral("/nowhere/b.pdf")};
        return {kShareId, ETT_ZidedurEdedeCommit, paths, QStringLiteral("2"), kContext, kPeer};
    }
    static FileTask sendTask(const QStringList& paths)
    {
        // The count is that of the picked entries, not of the files inside them: a folder and a
        // note make "2" although three files are sent.
        return {kShareId, ETT_ZidedurEdedeSend, paths, QString::number(paths.size()), kContext, kPeer};
    }
    // What the fake sender's offer carries. The id must be kShareId and the ticket "t-4", as the
    // tests look for both in signals, reply and receipts.
    static httplib::Request offerRequest()
    {
        httplib::Request request;
        request.headers = {{"ZidedurEdede-Version", "13"},
                           {"ZidedurEdede-Taskid", std::to_string(kShareId)},
                           {"ZidedurEdede-Ticket", "t-4"},
                           {"ZidedurEdede-FileNum", "1"}};
        return request;
    }
    // The name may hold folders: "album/sub/b.jpg" first creates send/album/sub under the home
    // folder, as writing a file does not create its folders.
    static QString makeFile(const QString& name, int bytes)
    {
        const QString path = QDir::homePath() + QStringLiteral("/send/") + name;
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, QByteArray(bytes, 's'));
        return path;
    }
    // Returns the folder's path and not those of its files, so a task gets one entry and the job
    // has to walk the folder itself.
    static QString makeFolder(const QString& name, const QList<QPair<QString, int>>& files)
    {
        for (const auto& file : files) {
            makeFile(name + QLatin1Char('/') + file.first, file.second);
        }
        return QDir::homePath() + QStringLiteral("/send/") + name;
    }

    // Started once in initTestCase() and kept for all tests, whereas link and offers are replaced
    // in init().
    FakePhone m_peer;
    std::unique_ptr<FakeJobLink> m_link;
    FakePeers m_peers;
    std::unique_ptr<ShareOffers> m_offers;
};

QTEST_GUILESS_MAIN(TestShareJobs)
#include "tst_share_jobs.moc"
