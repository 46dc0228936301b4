// The job queue of RoTransService: refusals without a phone, duplicate ids, interrupts, thumbnails first, removal
// by context, the dispatcher's results, jobs that raise, and the stop that drops queued jobs and joins the workers.
#include "faketranshost.h"
#include "fixturefiles.h"
#include "resultcodes.h"
#include "rotransservicetestaccess.h"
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

constexpr int kWorkers = 10;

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

// A service whose jobs block until the test opens the gate; the gate opens and the service stops at the end.
struct GatedService
{
    explicit GatedService(int status = TransServiceHost::StatusMatched)
    {
        host.status = status;
        RoTransServiceTestAccess::setTaskRunner(service, [this](const FileTask& task) {
            {
                QMutexLocker lock(&mutex);
                ran.append(task.taskId);
            }
            gate.acquire();
            return 0;
        });
    }
    ~GatedService()
    {
        gate.release(1000);
        service.stopService();
    }
    bool start()
    {
        int port = 0;
        return service.startService(QStringLiteral("127.0.0.1"), port) == 0;
    }
    QList<quint64> ranIds()
    {
        QMutexLocker lock(&mutex);
        return ran;
    }
    // Fills every worker with a blocked job, the first one with firstId.
    bool occupyWorkers(quint64 firstId, int firstType)
    {
        service.handoutTask(job(firstId, firstType));
        for (int i = 1; i < kWorkers; ++i) {
            service.handoutTask(job(firstId + quint64(i), ETT_Echo));
        }
        return QTest::qWaitFor([this] { return service.busyCount() == kWorkers; });
    }

    FakeTransHost host;
    RoTransService service{&host, host.services()};
    QSemaphore gate;
    QMutex mutex; // covers ran
    QList<quint64> ran;
};

// Results print as their codes.
template <typename Result> QString codeOf(const void* value)
{
    return QVariant::fromValue(static_cast<const Result*>(value)->code).toString();
}

const QHash<QByteArray, SignalRecorder::Formatter> kResultCodes{{"TransferResult", &codeOf<TransferResult>},
                                                                {"CacheResult", &codeOf<CacheResult>},
                                                                {"TaskResult", &codeOf<TaskResult>},
                                                                {"ConnectAck", &codeOf<ConnectAck>}};

} // namespace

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

        QVERIFY(!service.handoutTask(job(2, type, 9, QStringLiteral("/p"))));

        QCOMPARE(RoTransServiceTestAccess::queue(service).size(), 0);
        QCOMPARE(results.count(), echo ? 0 : 1);
        QCOMPARE(echoes.count(), echo ? 1 : 0);
        if (!echo) {
            TransferResult expected;
            expected.code = QLatin1String(ResultCode::NoPhoneMatched);
            QCOMPARE(results.at(0).at(0).value<TransferResult>(), expected);
            QCOMPARE(results.at(0).at(1).toULongLong(), 0ULL);
        }
    }

    void duplicateIdDroppedWhileQueuedOrRunning()
    {
        GatedService gated;
        QVERIFY(gated.service.handoutTask(job(7, ETT_Upload)));
        QVERIFY(!gated.service.handoutTask(job(7, ETT_Upload)));

        QVERIFY(gated.start());
        QTRY_COMPARE(gated.service.busyCount(), 1);
        QVERIFY(!gated.service.handoutTask(job(7, ETT_Upload)));

        gated.gate.release();
        QTRY_VERIFY(!RoTransServiceTestAccess::holdsId(gated.service, 7));
        QVERIFY(gated.service.handoutTask(job(7, ETT_Upload)));
        QTRY_COMPARE(gated.ranIds(), (QList<quint64>{7, 7}));
    }

    void quickShareJobsShareTheOfferId()
    {
        FakeTransHost host;
        RoTransService service(&host, host.services());
        QVERIFY(service.handoutTask(job(5, ETT_ZidedurEdedeSend)));
        QVERIFY(service.handoutTask(job(5, ETT_ZidedurEdedeSend)));
        QCOMPARE(RoTransServiceTestAccess::queue(service).size(), 2);
    }

    void interruptLeavesOnlyItself()
    {
        GatedService gated;
        QVERIFY(gated.start());
        const quint64 uploadId = 100;
        QVERIFY(gated.occupyWorkers(uploadId, ETT_Upload));
        for (quint64 id = 200; id < 220; ++id) {
            QVERIFY(gated.service.handoutTask(job(id, ETT_Echo)));
        }
        QCOMPARE(RoTransServiceTestAccess::queue(gated.service).size(), 20);

        QVERIFY(gated.service.handoutTask(job(300, ETT_Interrupt)));

        const QList<FileTask> left = RoTransServiceTestAccess::queue(gated.service);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().taskId, 300ULL);
        QCOMPARE(RoTransServiceTestAccess::heldIdCount(gated.service), kWorkers + 1);
        // A second run of the upload that is still running is refused.
        QVERIFY(!gated.service.handoutTask(job(uploadId, ETT_Upload)));
    }

    void thumbnailsNewestFirstAndOnce()
    {
        FakeTransHost host;
        host.status = TransServiceHost::StatusMatched;
        RoTransService service(&host, host.services());
        for (const char* path : {"p1", "p2", "p3"}) {
            QVERIFY(service.handoutTask(job(uniqueTimestampMs(), ETT_Thumbnail, 1, QLatin1String(path))));
        }
        QVERIFY(!service.handoutTask(job(uniqueTimestampMs(), ETT_Thumbnail, 1, QStringLiteral("p1"))));
        QCOMPARE(firstArguments(RoTransServiceTestAccess::queue(service)), (QStringList{"p3", "p2", "p1"}));

        service.clearThumbList();
        QVERIFY(service.handoutTask(job(uniqueTimestampMs(), ETT_Thumbnail, 1, QStringLiteral("p1"))));
    }

    void deleteThumbnailTasksOfOneContext()
    {
        FakeTransHost host;
        host.status = TransServiceHost::StatusMatched;
        RoTransService service(&host, host.services());
        // Thumbnails go to the front: handed out backwards, they wait as contexts 7, 3, 7, 5.
        const QList<QPair<quint64, quint64>> jobs = {{14, 5}, {13, 7}, {12, 3}, {11, 7}};
        for (const auto& [id, context] : jobs) {
            QVERIFY(service.handoutTask(job(id, ETT_Thumbnail, context, QString::number(id))));
        }
        QCOMPARE(contexts(RoTransServiceTestAccess::queue(service)), (QList<quint64>{7, 3, 7, 5}));

        service.deleteThumbnailTasks(7);

        QCOMPARE(contexts(RoTransServiceTestAccess::queue(service)), (QList<quint64>{3, 5}));
        QVERIFY(!RoTransServiceTestAccess::holdsId(service, 11));
        QVERIFY(!RoTransServiceTestAccess::holdsId(service, 13));
        QVERIFY(service.handoutTask(job(11, ETT_Echo)));
        QVERIFY(service.handoutTask(job(13, ETT_Echo)));
    }

    void stopServiceDropsQueuedJobsAndJoinsWorkers()
    {
        GatedService gated;
        QVERIFY(gated.start());
        QVERIFY(gated.occupyWorkers(1, ETT_Echo));
        for (quint64 id = 50; id < 55; ++id) {
            QVERIFY(gated.service.handoutTask(job(id, ETT_Echo)));
        }

        std::thread stopper([&gated] { gated.service.stopService(); });
        QTRY_VERIFY(!RoTransServiceTestAccess::isRunning(gated.service));
        QVERIFY(RoTransServiceTestAccess::queue(gated.service).isEmpty());
        gated.gate.release(kWorkers);
        stopper.join();

        QVERIFY(RoTransServiceTestAccess::workersFinished(gated.service));
        QCOMPARE(gated.ranIds().size(), kWorkers);
        QCOMPARE(gated.service.busyCount(), 0);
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
        QCOMPARE(service.doTask(job(1, type), false), result);
    }

    // A job that raises (memory, a library error) ends with the failure its type reports, and its worker goes on.
    void raisingJobsEndWithTheirFailure_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<std::function<void()>>("raise");
        QTest::addColumn<QString>("failure");

        const std::function<void()> outOfMemory = [] { throw std::bad_alloc(); };
        const std::function<void()> libraryError = [] { throw std::runtime_error("library"); };
        QTest::newRow("listing out of memory") << int(ETT_ListCatalog) << outOfMemory
                                               << QStringLiteral("sigFileCatalog([], 9)");
        QTest::newRow("text, library error") << int(ETT_ShareText) << libraryError
                                             << QStringLiteral("sigTransferResult(110002, 9)");
        QTest::newRow("download") << int(ETT_Download) << outOfMemory << QStringLiteral("sigTransferResult(60002, 9)");
        QTest::newRow("opened file") << int(ETT_OpenFile) << outOfMemory << QStringLiteral("sigCacheResult(60002)");
        QTest::newRow("upload") << int(ETT_Upload) << libraryError << QStringLiteral("sigTransferResult(50001, 9)");
        QTest::newRow("rename of an opened file's copy")
            << int(ETT_RenameCache) << outOfMemory << QStringLiteral("sigCacheResult(80001)");
        QTest::newRow("thumbnail") << int(ETT_Thumbnail) << outOfMemory << QStringLiteral("sigTransferResult(70001, 0)");
        QTest::newRow("grant") << int(ETT_Grant) << libraryError << QStringLiteral("sigGrantResult(3001, 9)");
        QTest::newRow("echo") << int(ETT_Echo) << outOfMemory << QStringLiteral("sigEchoResult(3001, 9)");
        QTest::newRow("fast-transfer send") << int(ETT_ZidedurEdedeSend) << outOfMemory
                                            << QStringLiteral("sigTransferResult(181005, 0)");
    }

    void raisingJobsEndWithTheirFailure()
    {
        QFETCH(int, type);
        QFETCH(std::function<void()>, raise);
        QFETCH(QString, failure);
        FakeTransHost host;
        host.status = TransServiceHost::StatusMatched;
        RoTransService service(&host, host.services());
        QAtomicInt ran;
        RoTransServiceTestAccess::setTaskRunner(service, [&](const FileTask& task) {
            ran.fetchAndAddOrdered(1);
            if (task.taskId == 1) {
                raise();
            }
            return 0;
        });
        SignalRecorder recorder(&service, kResultCodes);
        int port = 0;
        QVERIFY(service.startService(QStringLiteral("127.0.0.1"), port) == 0);

        QVERIFY(service.handoutTask(job(1, type, 9, QStringLiteral("/sd/a"))));
        for (quint64 id = 2; id < 2 + kWorkers; ++id) {
            QVERIFY(service.handoutTask(job(id, ETT_Echo)));
        }

        QTRY_COMPARE(int(ran), 1 + kWorkers);
        QTRY_COMPARE(recorder.events(), QStringList{failure});
        service.stopService();
    }

    void jobsWithoutRunnerAreTakenAndEnd()
    {
        FakeTransHost host;
        RoTransService service(&host, host.services());
        int port = 0;
        QCOMPARE(service.startService(QStringLiteral("127.0.0.1"), port), 0);
        for (const int type : {int(ETT_TransferHistory), 7, 29}) {
            QVERIFY(service.handoutTask(job(uniqueTimestampMs(), type)));
        }
        QTRY_COMPARE(RoTransServiceTestAccess::heldIdCount(service), 0);
        QVERIFY(RoTransServiceTestAccess::queue(service).isEmpty());
        QCOMPARE(service.stopService(), 0);
    }

    void startTwiceAndPortZero()
    {
        FakeTransHost host;
        RoTransService service(&host, host.services());
        int port = 0;
        QCOMPARE(service.startService(QStringLiteral("127.0.0.1"), port), 0);
        QCOMPARE(service.startService(QStringLiteral("127.0.0.1"), port), 0);
        QCOMPARE(port, 0);
        QVERIFY(!RoTransServiceTestAccess::listening(service));
        QCOMPARE(service.stopService(), 0);
        QCOMPARE(service.stopService(), 0);
    }
};

QTEST_MAIN(TestQueue)
#include "tst_queue.moc"
