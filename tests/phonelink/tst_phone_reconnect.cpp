// The reconnect loop on a fake link with a runner of the test: how many attempts it makes, which failures it
// reports, how a retry that found its session ended stops it quietly, a batch file's attempts, and the reconnected
// notice.
#include "fakejoblink.h"
#include "faketranshost.h"
#include "phonelink/phonereconnect.h"
#include "resultcodes.h"
#include "utils/transportstop.h"

#include <QtTest>

namespace {

// Closes the list of codes when every attempt was used up, and goes together with one interrupt.
const QString kGivenUp = QLatin1String(ResultCode::ReconnectFailed);
const QString kFailedAttempt = QLatin1String(ResultCode::TransferConnectFailed);

// The task is the same for every loop, as the runner of the test never looks at it.
FileTask downloadTask()
{
    FileTask task;
    task.taskId = 1;
    task.type = ETT_Download;
    return task;
}

// The codes of that many reported failures. It is fewer than the attempts that failed, as the
// first five are not reported.
QStringList failedAttempts(int count)
{
    QStringList codes;
    for (int i = 0; i < count; ++i) {
        codes << kFailedAttempt;
    }
    return codes;
}

// Returns an empty list at once, so a retry costs no search time and the address of the link never
// changes.
class NobodyAnnounces : public PhoneSearch
{
public:
    QList<AnnouncedDevice> announcedDevices(int, const TransportStop&) override { return {}; }
};

} // namespace

// Each test builds a Loop, sets the outcome of the attempts, and calls the method under test. That
// call comes back only when the loop has ended, so the counters can be read right after it without
// waiting.
class TestPhoneReconnect : public QObject
{
    Q_OBJECT

private:
    // Declared ahead because Attempt takes a Loop and Loop's constructor takes an Attempt.
    struct Loop;
    // How the loop's attempt of this number ends: non-zero when the job completed.
    using Attempt = std::function<int(Loop& loop, int attempt)>;

    // A loop whose runner counts its attempts and the retries among them, and ends them as attempt says. Nobody
    // announces the phone, and the host has no pin to look for it with.
    struct Loop
    {
        // The lambdas hold the address of this object, so a Loop has to stay where it was built.
        // The attempt gets the Loop as an argument, which lets it change the link or mark the
        // retry in the middle of a run.
        explicit Loop(const Attempt& attempt)
            : reconnect(
                  host, link, search, stop, [this] { return serving; },
                  [this, attempt](const FileTask&, bool retry) {
                      retries += retry ? 1 : 0;
                      // Counted before the call, so the first attempt has number 1 and 0 can stand
                      // for "never" in the tables.
                      return attempt(*this, ++runs);
                  },
                  [](const QString&) { return std::function<void()>(); })
        {
            QObject::connect(&reconnect, &PhoneReconnect::sigTransferResult,
                             [this](const TransferResult& result, qulonglong) { codes << result.code; });
            QObject::connect(&reconnect, &PhoneReconnect::sigInterruptResult,
                             [this](const TaskResult&, qulonglong) { ++interrupts; });
        }
        // These members come before reconnect because it is built from them, and members are built
        // in the order of their declaration.
        FakeTransHost host;
        NobodyAnnounces search;
        FakeJobLink link{QStringLiteral("https://127.0.0.1:1")};
        TransportStop stop;
        // Read anew whenever the loop asks, so it can be changed after the Loop is built.
        bool serving = true;
        PhoneReconnect reconnect;
        int runs = 0;
        int retries = 0;
        int interrupts = 0;
        QStringList codes;
    };

private slots:
    void attempts_data()
    {
        QTest::addColumn<int>("completesAt");
        QTest::addColumn<int>("stopsAt");
        QTest::addColumn<int>("interruptedAt");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QStringList>("codes");

        // Two failures come before the success, and neither is reported.
        QTest::newRow("completes at the third attempt") << 3 << 0 << 0 << 3 << QStringList();
        // Seven attempts fail; the sixth and the seventh are reported, which makes two codes.
        QTest::newRow("completes at the eighth attempt") << 8 << 0 << 0 << 8 << failedAttempts(2);
        // The limit is ten attempts. The sixth to the tenth are reported, five codes, and the
        // final one follows.
        QTest::newRow("never completes") << 0 << 0 << 0 << 10 << failedAttempts(5) + QStringList{kGivenUp};
        // Only the sixth failure is reported. The seventh ends the loop without a code of its own
        // and without the final one.
        QTest::newRow("the seventh retry found the session ended") << 0 << 7 << 0 << 7 << failedAttempts(1);
        // The loop sees the ended session after the attempt and stops without a report.
        QTest::newRow("the session ends during the fourth attempt") << 0 << 0 << 4 << 4 << QStringList();
    }
    void attempts()
    {
        QFETCH(int, completesAt);
        QFETCH(int, stopsAt);
        QFETCH(int, interruptedAt);
        QFETCH(int, runs);
        QFETCH(QStringList, codes);

        // A number of 0 in the table matches no attempt, so that event does not happen in the row.
        Loop loop([&](Loop& running, int attempt) {
            if (attempt == stopsAt) {
                running.reconnect.markRetryStopped();
            }
            if (attempt == interruptedAt) {
                running.link.interrupted = true;
            }
            return attempt == completesAt ? 1 : 0;
        });
        loop.reconnect.reconnectTask(downloadTask());

        QCOMPARE(loop.runs, runs);
        // The loop begins after a first attempt has already failed, so each of its runs is marked
        // as a retry.
        QCOMPARE(loop.retries, runs);
        QCOMPARE(loop.codes, codes);
        // The interrupt goes with giving up only; a loop that was stopped or that succeeded sends
        // none.
        QCOMPARE(loop.interrupts, codes.contains(kGivenUp) ? 1 : 0);
        // The mark of a stopped retry ends with its loop.
        QVERIFY(!loop.reconnect.isRetryStopped());
    }

    // Either condition alone is enough to keep the loop from making its first attempt.
    void nobodyWaits_data()
    {
        QTest::addColumn<bool>("serving");
        QTest::addColumn<bool>("interrupted");

        QTest::newRow("the service stopped") << false << false;
        QTest::newRow("the session was ended") << true << true;
    }
    void nobodyWaits()
    {
        QFETCH(bool, serving);
        QFETCH(bool, interrupted);

        Loop loop([](Loop&, int) { return 0; });
        loop.serving = serving;
        loop.link.interrupted = interrupted;
        loop.reconnect.reconnectTask(downloadTask());

        QCOMPARE(loop.runs, 0);
        QCOMPARE(loop.codes, QStringList());
    }

    // What happens after a request without a reply depends on who made it. A first attempt starts
    // the loop; a retry is already inside one and must not start a second, which would multiply
    // the attempts.
    void noReply_data()
    {
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<int>("runs");
        QTest::addColumn<bool>("retryStopped");

        QTest::newRow("a first attempt runs the loop") << false << false << 10 << false;
        QTest::newRow("a retry leaves it to the loop") << false << true << 0 << false;
        // No loop is running here, so there is none to stop and no mark may be left behind.
        QTest::newRow("a first attempt of an ended session quits") << true << false << 0 << false;
        // The mark is how the retry tells the loop around it to end.
        QTest::newRow("a retry of an ended session stops its loop") << true << true << 0 << true;
    }
    void noReply()
    {
        QFETCH(bool, interrupted);
        QFETCH(bool, retry);
        QFETCH(int, runs);
        QFETCH(bool, retryStopped);

        Loop loop([](Loop&, int) { return 0; });
        loop.link.interrupted = interrupted;
        loop.reconnect.applyNoReply(downloadTask(), retry, "quit");

        QCOMPARE(loop.runs, runs);
        // Reads the mark the way a loop would after an attempt.
        QCOMPARE(loop.reconnect.takeRetryStopped(), retryStopped);
    }

    void batchFileAttempts_data()
    {
        QTest::addColumn<int>("completesAt");
        QTest::addColumn<int>("abortsAt");
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("retries");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<int>("end");

        using End = PhoneReconnect::BatchFileEnd;
        // The first attempt counts as no retry.
        QTest::newRow("the first attempt delivers") << 1 << 0 << 1 << 0 << QStringList() << int(End::Done);
        // The seventh and the eighth attempt are marked as retries, and the sixth and seventh
        // failure are reported.
        QTest::newRow("the eighth attempt delivers") << 8 << 0 << 8 << 2 << failedAttempts(2) << int(End::Done);
        // The abort falls among the silent failures, so it leaves no code.
        QTest::newRow("aborted after the fourth") << 0 << 4 << 4 << 0 << QStringList() << int(End::Aborted);
        // The caller reports the end of the session.
        QTest::newRow("ten attempts fail") << 0 << 0 << 10 << 4 << failedAttempts(5) << int(End::GivenUp);
    }
    // Within a batch the attempts go through the function passed in, so the counters are kept
    // here. The first attempt is one of the ten, and the retry mark starts only with the seventh,
    // after the first reported failure.
    void batchFileAttempts()
    {
        QFETCH(int, completesAt);
        QFETCH(int, abortsAt);
        QFETCH(int, runs);
        QFETCH(int, retries);
        QFETCH(QStringList, codes);
        QFETCH(int, end);

        Loop loop([](Loop&, int) { return 0; });
        int attempts = 0;
        int retried = 0;
        // In rows with abortsAt 0 the second function would say yes while no attempt has been
        // made. They pass only because it is asked after an attempt and not before the first.
        const PhoneReconnect::BatchFileEnd ended = loop.reconnect.attemptBatchFile(
            [&](bool retry) {
                retried += retry ? 1 : 0;
                return ++attempts == completesAt;
            },
            [&] { return attempts == abortsAt; });

        QCOMPARE(attempts, runs);
        QCOMPARE(retried, retries);
        QCOMPARE(loop.codes, codes);
        QCOMPARE(int(ended), end);
        // Giving up a file must not send the interrupt from here, or it would be announced twice.
        QCOMPARE(loop.interrupts, 0);
    }

    void reconnectedNotice_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<int>("notices");
        QTest::addColumn<int>("resultType");

        // The caller still gets a function it can call, but it sends nothing.
        QTest::newRow("a first attempt") << int(ETT_Download) << false << 0 << 0;
        QTest::newRow("a retried download") << int(ETT_Download) << true << 1 << int(TransferType::Other);
        // An upload is marked with a type of its own, so the receiver can tell it from other
        // transfers that resumed.
        QTest::newRow("a retried upload") << int(ETT_Upload) << true << 1 << int(TransferType::ResumedUpload);
    }
    void reconnectedNotice()
    {
        QFETCH(int, type);
        QFETCH(bool, retry);
        QFETCH(int, notices);
        QFETCH(int, resultType);

        Loop loop([](Loop&, int) { return 0; });
        // The list kept by Loop has only the codes; the type is needed here as well.
        QList<TransferResult> results;
        connect(&loop.reconnect, &PhoneReconnect::sigTransferResult,
                [&results](const TransferResult& result, qulonglong) { results << result; });
        // Called twice on purpose: the second call must send nothing more, so one retry gives one
        // notice.
        const std::function<void()> notice = loop.reconnect.reconnectedNotice(type, retry);
        notice();
        notice();

        QCOMPARE(results.size(), notices);
        for (const TransferResult& result : results) {
            QCOMPARE(result.code, QLatin1String(ResultCode::Reconnected));
            QCOMPARE(int(result.type), resultType);
        }
    }
};

QTEST_GUILESS_MAIN(TestPhoneReconnect)
#include "tst_phone_reconnect.moc"
