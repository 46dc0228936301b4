// The job queue and RoTransService's use of it: refusals without a phone, duplicate ids, interrupts, thumbnails
// first, removal by context, the dispatcher's results, jobs that raise, and the stop that drops queued jobs and
// joins the workers.
#include "faketranshost.h"
#include "fixturefiles.h"
#include "logcapture.h"
#include "phonelink/taskqueue.h"
#include "resultcodes.h"
#include "signalrecorder.h"
#include "utils/daemonrecords.h"
#include "utils/daemonsettings.h"
#include "utils/randomids.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <new>
#include <stdexcept>
#include <thread>

namespace {

// Some tests drive a bare TaskQueue with a runner and failure reporter of their own, others hand
// jobs to a RoTransService on a fake host and watch its signals. A queue that has not been started
// keeps its jobs in place, so order, ids and refusals can be checked without threads. Once it is
// started, jobs run on worker threads, so tests poll with the QTRY macros and guard shared lists
// with a mutex. Where workers must stay occupied, a semaphore holds their jobs until the test
// releases permits. Those tests rest on this constant being the number of threads the queue
// starts.
constexpr int kWorkers = 10;

// The type is a plain int so that bare numbers such as 7 and 29 can be queued as well as the ETT_
// values.
FileTask job(quint64 taskId, int type, quint64 context = 0, const QString& arg1 = QString())
{
    FileTask task;
    task.taskId = taskId;
    task.type = type;
    task.context = context;
    task.arg1 = arg1;
    return task;
}

QList<quint64> contexts(const QList<FileTask>& tasks)
{
    QList<quint64> values;
    for (const FileTask& task : tasks) {
        values.append(task.context);
    }
    return values;
}

QStringList firstArguments(const QList<FileTask>& tasks)
{
    QStringList values;
    for (const FileTask& task : tasks) {
        values.append(task.arg1.toString());
    }
    return values;
}

// Stands in as runner and reporter for queues that are not started, and as the reporter of
// GatedQueue, whose runner does not raise.
void runNothing(const FileTask&) {}

// A queue whose jobs block until the test opens the gate; the gate opens and the workers end at the end.
struct GatedQueue
{
    ~GatedQueue()
    {
        // The permits must come before the join: a worker still waiting on the gate would keep
        // joinWorkers from returning. 1000 is far more than the jobs a test here queues, so this
        // also holds when a failed check leaves a test early.
        gate.release(1000);
        queue.endServing();
        queue.joinWorkers();
    }
    // Returns a copy made under the lock, since workers may append while the test compares.
    QList<quint64> ranIds()
    {
        QMutexLocker lock(&mutex);
        return ran;
    }
    // Fills every worker with a blocked job, the first one with firstId.
    bool occupyWorkers(quint64 firstId, int firstType)
    {
        queue.queueTask(job(firstId, firstType));
        // The ids run on from firstId: 100 with ten workers takes 100 to 109, so a test picks its
        // further ids outside that range.
        for (int i = 1; i < kWorkers; ++i) {
            queue.queueTask(job(firstId + quint64(i), ETT_Echo));
        }
        // Queueing does not wait for a worker, so this polls until the jobs have been picked up.
        // The queue must have been started, or the wait times out and gives false.
        return QTest::qWaitFor([this] { return busy == kWorkers; });
    }

    QSemaphore gate;
    QMutex mutex; // covers ran
    QList<quint64> ran;
    // The queue keeps this count of running jobs through its third argument; the runner below does
    // not touch it.
    std::atomic_int busy{0};
    // As the last member, the queue is built after and destroyed before the gate, mutex, list and
    // counter that its runner and workers use.
    TaskQueue queue{[this](const FileTask& task) {
                        {
                            QMutexLocker lock(&mutex);
                            ran.append(task.taskId);
                        }
                        // The block above has given the mutex back by now. Held during this wait,
                        // it would stop the other workers from recording their ids and ranIds from
                        // returning. A job uses up one permit, so a plain release() lets a single
                        // job end.
                        gate.acquire();
                    },
                    runNothing, busy};
};

// Results print as their codes.
template <typename Result> QString codeOf(const void* value)
{
    // The cast is unchecked: Result has to be the type named by the key under which the formatter
    // is registered.
    return QVariant::fromValue(static_cast<const Result*>(value)->code).toString();
}

// With these, a TransferResult of code 60002 sent with a second argument of 9 is recorded as
// "sigTransferResult(60002, 9)", the form the expected events below are written in.
const QHash<QByteArray, SignalRecorder::Formatter> kResultCodes{{"TransferResult", &codeOf<TransferResult>},
                                                                {"CacheResult", &codeOf<CacheResult>},
                                                                {"TaskResult", &codeOf<TaskResult>},
                                                                {"ConnectAck", &codeOf<ConnectAck>}};

} // namespace

// Lets a std::function be a column of a test table and be read with QFETCH. Qt requires the
// declaration at global scope and ahead of the first use of the type.
Q_DECLARE_METATYPE(std::function<void()>)

class TestQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerDaemonRecordTypes();
        DaemonSettings::load(writeDaemonSettings(QStringLiteral("[phoneLink]\nbindAddress=127.0.0.1\n")));
    }

    // Without a matched phone, a job that needs it is not queued; it ends at once with its own failure result.
    void refusalsWithoutPhone_data()
    {
        QTest::addColumn<int>("type");
        // Tells which signal carries the refusal: sigEchoResult when true, sigTransferResult when
        // false.
        QTest::addColumn<bool>("echo");
        QTest::newRow("upload") << int(ETT_Upload) << false;
        QTest::newRow("download") << int(ETT_Download) << false;
        QTest::newRow("thumbnail") << int(ETT_Thumbnail) << false;
        QTest::newRow("interrupt") << int(ETT_Interrupt) << false;
        QTest::newRow("echo") << int(ETT_Echo) << true;
    }

    void refusalsWithoutPhone()
    {
        QFETCH(int, type);
        QFETCH(bool, echo);
        FakeTransHost host;
        RoTransService service(&host, host.services());
        QSignalSpy results(&service, &RoTransService::sigTransferResult);
        QSignalSpy echoes(&service, &RoTransService::sigEchoResult);

        // The counts below are read without a wait, so the refusal's signal has to be sent from
        // within this call.
        QVERIFY(!service.handoutTask(job(2, type, 9, QStringLiteral("/p"))));

        QCOMPARE(service.queue().queuedTasks().size(), 0);
        QCOMPARE(results.count(), echo ? 0 : 1);
        QCOMPARE(echoes.count(), echo ? 1 : 0);
        if (!echo) {
            TransferResult expected;
            expected.code = QLatin1String(ResultCode::NoPhoneMatched);
            QCOMPARE(results.at(0).at(0).value<TransferResult>(), expected);
            // The refusal carries 0 here although the job was handed out with context 9.
            QCOMPARE(results.at(0).at(1).toULongLong(), 0ULL);
        }
    }

    void duplicateIdDroppedWhileQueuedOrRunning()
    {
        GatedQueue gated;
        // The queue has not been started, so the first job 7 is sure to be still waiting when the
        // second one is offered.
        QVERIFY(gated.queue.queueTask(job(7, ETT_Upload)));
        QVERIFY(!gated.queue.queueTask(job(7, ETT_Upload)));

        gated.queue.start();
        // From here on job 7 has left the list and blocks on the gate; the refusal below therefore
        // comes from the id of a running job.
        QTRY_COMPARE(int(gated.busy), 1);
        QVERIFY(!gated.queue.queueTask(job(7, ETT_Upload)));

        gated.gate.release();
        // The id is given up on the worker's thread some time after the permit, hence the poll.
        QTRY_VERIFY(!gated.queue.heldIds().contains(7));
        QVERIFY(gated.queue.queueTask(job(7, ETT_Upload)));
        // The single permit is spent, but the second job 7 records its id before it blocks, so the
        // list still reaches two entries. The destructor of GatedQueue then lets it end.
        QTRY_COMPARE(gated.ranIds(), (QList<quint64>{7, 7}));
    }

    void quickShareJobsShareTheOfferId()
    {
        std::atomic_int busy{0};
        TaskQueue queue(runNothing, runNothing, busy);
        QVERIFY(queue.queueTask(job(5, ETT_ZidedurEdedeSend)));
        // An upload with a repeated id would be refused, but for this type both jobs are kept
        // under id 5.
        QVERIFY(queue.queueTask(job(5, ETT_ZidedurEdedeSend)));
        QCOMPARE(queue.queuedTasks().size(), 2);
    }

    void interruptLeavesOnlyItself()
    {
        GatedQueue gated;
        gated.queue.start();
        const quint64 uploadId = 100;
        QVERIFY(gated.occupyWorkers(uploadId, ETT_Upload));
        for (quint64 id = 200; id < 220; ++id) {
            QVERIFY(gated.queue.queueTask(job(id, ETT_Echo)));
        }
        QCOMPARE(gated.queue.queuedTasks().size(), 20);

        // The ten workers are blocked on 100 to 109, so nobody takes the interrupt and its effect
        // on the 20 waiting jobs can be read from the list.
        QVERIFY(gated.queue.queueTask(job(300, ETT_Interrupt)));

        const QList<FileTask> left = gated.queue.queuedTasks();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().taskId, 300ULL);
        // Ten running ids and 300 make 11: the dropped jobs 200 to 219 have given up their ids,
        // while the running ones keep theirs.
        QCOMPARE(gated.queue.heldIds().size(), kWorkers + 1);
        // A second run of the upload that is still running is refused.
        QVERIFY(!gated.queue.queueTask(job(uploadId, ETT_Upload)));
    }

    void thumbnailsNewestFirstAndOnce()
    {
        std::atomic_int busy{0};
        TaskQueue queue(runNothing, runNothing, busy);
        for (const char* path : {"p1", "p2", "p3"}) {
            // The ids are drawn fresh, so the refusal of the second "p1" below is due to its path
            // and not to its id.
            QVERIFY(queue.queueTask(job(uniqueTimestampMs(), ETT_Thumbnail, 1, QLatin1String(path))));
        }
        QVERIFY(!queue.queueTask(job(uniqueTimestampMs(), ETT_Thumbnail, 1, QStringLiteral("p1"))));
        // A new thumbnail goes to the front: p1, then p2, p1, then p3, p2, p1.
        QCOMPARE(firstArguments(queue.queuedTasks()), (QStringList{"p3", "p2", "p1"}));

        // Ends the refusal of "p1", which the next line queues under a new id.
        queue.clearThumbList();
        QVERIFY(queue.queueTask(job(uniqueTimestampMs(), ETT_Thumbnail, 1, QStringLiteral("p1"))));
    }

    void deleteThumbnailTasksOfOneContext()
    {
        std::atomic_int busy{0};
        TaskQueue queue(runNothing, runNothing, busy);
        // Thumbnails go to the front: queued backwards, they wait as contexts 7, 3, 7, 5.
        const QList<QPair<quint64, quint64>> jobs = {{14, 5}, {13, 7}, {12, 3}, {11, 7}};
        for (const auto& [id, context] : jobs) {
            // The id doubles as the path, which keeps the jobs from being refused as repeated
            // thumbnails.
            QVERIFY(queue.queueTask(job(id, ETT_Thumbnail, context, QString::number(id))));
        }
        QCOMPARE(contexts(queue.queuedTasks()), (QList<quint64>{7, 3, 7, 5}));

        // Takes out 11 and 13 and leaves 12 and 14, contexts 3 and 5, in their order. The two ids
        // must be freed as well, or the echo jobs queued under them below would be refused.
        queue.deleteThumbnailTasks(7);

        QCOMPARE(contexts(queue.queuedTasks()), (QList<quint64>{3, 5}));
        QVERIFY(!queue.heldIds().contains(11));
        QVERIFY(!queue.heldIds().contains(13));
        QVERIFY(queue.queueTask(job(11, ETT_Echo)));
        QVERIFY(queue.queueTask(job(13, ETT_Echo)));
    }

    void endServingDropsQueuedJobsAndJoinsWorkers()
    {
        GatedQueue gated;
        gated.queue.start();
        QVERIFY(gated.occupyWorkers(1, ETT_Echo));
        for (quint64 id = 50; id < 55; ++id) {
            QVERIFY(gated.queue.queueTask(job(id, ETT_Echo)));
        }

        // joinWorkers blocks until the gated jobs end, so the stop gets its own thread and the
        // test can look at the queue before it opens the gate.
        std::thread stopper([&gated] {
            gated.queue.endServing();
            gated.queue.joinWorkers();
        });
        QTRY_VERIFY(!gated.queue.isServing());
        // Read without a wait: the waiting jobs have to be gone by the time isServing() turns
        // false.
        QVERIFY(gated.queue.queuedTasks().isEmpty());
        // Ten permits for the ten blocked jobs. One of 50 to 54, if it ran after all, would find
        // none left and hold up the join.
        gated.gate.release(kWorkers);
        stopper.join();

        QVERIFY(gated.queue.workersFinished());
        QCOMPARE(gated.ranIds().size(), kWorkers);
        QCOMPARE(int(gated.busy), 0);
    }

    void dispatcherResults_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("result");
        QTest::newRow("transfer history") << int(ETT_TransferHistory) << 0;
        QTest::newRow("type 7") << 7 << 0;
        QTest::newRow("above 28") << 29 << 0;
        QTest::newRow("quick-share cancel") << int(ETT_ZidedurEdedeCancel) << 1;
    }

    void dispatcherResults()
    {
        QFETCH(int, type);
        QFETCH(int, result);
        FakeTransHost host;
        RoTransService service(&host, host.services());
        // Called on the test's own thread with neither startService nor the queue involved, so the
        // value compared is what the dispatcher itself returns.
        QCOMPARE(service.doTask(job(1, type), false), result);
    }

    // A job that raises (memory, a library error) ends with the failure its type reports, and its worker goes on.
    void raisingJobsEndWithTheirFailure_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<std::function<void()>>("raise");
        // The one event expected, written as the recorder prints it. The 9 is the job's context;
        // thumbnails and fast-transfer sends report 0 in its place, and sigCacheResult has no such
        // argument.
        QTest::addColumn<QString>("failure");

        // QTest checks a value against its column's type, so the lambdas are wrapped in
        // std::function first; a bare lambda has a type of its own.
        const std::function<void()> outOfMemory = [] { throw std::bad_alloc(); };
        const std::function<void()> libraryError = [] { throw std::runtime_error("library"); };
        QTest::newRow("listing out of memory")
            << int(ETT_ListCatalog) << outOfMemory << QStringLiteral("sigFileCatalog([], 9)");
        QTest::newRow("text, library error")
            << int(ETT_ShareText) << libraryError << QStringLiteral("sigTransferResult(110002, 9)");
        QTest::newRow("download") << int(ETT_Download) << outOfMemory << QStringLiteral("sigTransferResult(60002, 9)");
        QTest::newRow("opened file") << int(ETT_OpenFile) << outOfMemory << QStringLiteral("sigCacheResult(60002)");
        QTest::newRow("upload") << int(ETT_Upload) << libraryError << QStringLiteral("sigTransferResult(50001, 9)");
        QTest::newRow("rename of an opened file's copy")
            << int(ETT_RenameCache) << outOfMemory << QStringLiteral("sigCacheResult(80001)");
        QTest::newRow("thumbnail") << int(ETT_Thumbnail) << outOfMemory
                                   << QStringLiteral("sigTransferResult(70001, 0)");
        QTest::newRow("grant") << int(ETT_Grant) << libraryError << QStringLiteral("sigGrantResult(3001, 9)");
        QTest::newRow("echo") << int(ETT_Echo) << outOfMemory << QStringLiteral("sigEchoResult(3001, 9)");
        QTest::newRow("fast-transfer send")
            << int(ETT_ZidedurEdedeSend) << outOfMemory << QStringLiteral("sigTransferResult(181005, 0)");
    }

    void raisingJobsEndWithTheirFailure()
    {
        QFETCH(int, type);
        QFETCH(std::function<void()>, raise);
        QFETCH(QString, failure);
        FakeTransHost host;
        // Without a matched phone, types such as upload would be refused before they reach the
        // runner.
        host.status = TransServiceHost::StatusMatched;
        QAtomicInt ran;
        TransportServices services = host.services();
        // Takes the place of the host's runner: job 1 raises, the others succeed. The count goes
        // up before the raise, so the failing job is counted too.
        services.runTask = [&](const FileTask& task) {
            ran.fetchAndAddOrdered(1);
            if (task.taskId == 1) {
                raise();
            }
            return 0;
        };
        RoTransService service(&host, services);
        SignalRecorder recorder(&service, kResultCodes);
        // With port 0 the service starts its workers but does not listen, which is enough here.
        int port = 0;
        QVERIFY(service.startService(QStringLiteral("127.0.0.1"), port) == 0);

        QVERIFY(service.handoutTask(job(1, type, 9, QStringLiteral("/sd/a"))));
        // Ids 2 to 11, so the count must reach 1 + 10 = 11 in spite of the failure.
        for (quint64 id = 2; id < 2 + kWorkers; ++id) {
            QVERIFY(service.handoutTask(job(id, ETT_Echo)));
        }

        QTRY_COMPARE(int(ran), 1 + kWorkers);
        // The whole list is compared, so an echo job that left an event of its own would show up
        // here.
        QTRY_COMPARE(recorder.events(), QStringList{failure});
        service.stopService();
    }

    // A runner that raises has the queue report the job failed, once; the worker goes on with the next jobs.
    void raisingRunnerReportsTheFailure_data()
    {
        QTest::addColumn<std::function<void()>>("raise");
        // The text after the colon is the exception's what(). The number before it is not the
        // job's id, which is 1.
        QTest::addColumn<QString>("logged");
        QTest::newRow("out of memory") << std::function<void()>([] { throw std::bad_alloc(); })
                                       << QStringLiteral("task 14 failed: std::bad_alloc");
        QTest::newRow("library error") << std::function<void()>([] { throw std::runtime_error("library"); })
                                       << QStringLiteral("task 14 failed: library");
    }

    void raisingRunnerReportsTheFailure()
    {
        QFETCH(std::function<void()>, raise);
        QFETCH(QString, logged);
        QAtomicInt ran;
        QMutex mutex; // covers failed
        QList<quint64> failed;
        std::atomic_int busy{0};
        LogCapture log;
        TaskQueue queue(
            [&](const FileTask& task) {
                ran.fetchAndAddOrdered(1);
                if (task.taskId == 1) {
                    raise();
                }
            },
            [&](const FileTask& task) {
                // The reporter is called from a worker, while the list is read on the test's
                // thread.
                QMutexLocker lock(&mutex);
                failed.append(task.taskId);
            },
            busy);
        queue.start();

        for (quint64 id = 1; id < 2 + kWorkers; ++id) {
            QVERIFY(queue.queueTask(job(id, ETT_Echo)));
        }

        QTRY_COMPARE(int(ran), 1 + kWorkers);
        // The count rises before the raise and so does not show that the report is done. The check
        // of the list below relies on an id being given up after its job was reported.
        QTRY_VERIFY(queue.heldIds().isEmpty());
        QMutexLocker lock(&mutex);
        QCOMPARE(failed, QList<quint64>{1});
        QVERIFY2(log.contains(logged), qPrintable(log.lines().join('\n')));
    }

    void jobsWithoutRunnerAreTakenAndEnd()
    {
        FakeTransHost host;
        RoTransService service(&host, host.services());
        int port = 0;
        QCOMPARE(service.startService(QStringLiteral("127.0.0.1"), port), 0);
        // These are the types for which dispatcherResults expects 0. The host keeps its default
        // state, in which refusalsWithoutPhone sees uploads refused, yet these are taken.
        for (const int type : {int(ETT_TransferHistory), 7, 29}) {
            QVERIFY(service.handoutTask(job(uniqueTimestampMs(), type)));
        }
        QTRY_COMPARE(service.queue().heldIds().size(), 0);
        QVERIFY(service.queue().queuedTasks().isEmpty());
        QCOMPARE(service.stopService(), 0);
    }

    void startTwiceAndPortZero()
    {
        FakeTransHost host;
        RoTransService service(&host, host.services());
        int port = 0;
        QCOMPARE(service.startService(QStringLiteral("127.0.0.1"), port), 0);
        // Starting a running service and, further down, stopping a stopped one both return 0. The
        // port is passed by reference and stays 0: none is drawn in its place.
        QCOMPARE(service.startService(QStringLiteral("127.0.0.1"), port), 0);
        QCOMPARE(port, 0);
        QVERIFY(!service.isListening());
        QCOMPARE(service.stopService(), 0);
        QCOMPARE(service.stopService(), 0);
    }
};

QTEST_MAIN(TestQueue)
#include "tst_queue.moc"
