// The idle task framework: the pool's queue order and stop, the factory's names and the second bus object.
#include "discovery/basetask.h"
#include "discovery/dbusservice.h"
#include "discovery/taskfactory.h"
#include "discovery/threadpool.h"
#include "logcapture.h"
#include "stderrcapture.h"

#include <QDBusConnection>
#include <QPointer>
#include <QtTest>

namespace {

// Appends its number to a shared list when run.
class RecordingTask : public BaseTask
{
public:
    // Keeps references only, so the list and the mutex must outlive any run of the task.
    RecordingTask(int number, QList<int>& ran, QMutex& mutex) : m_number(number), m_ran(ran), m_mutex(mutex) {}
    // Runs on a worker thread while the test thread may be reading the list, hence the lock.
    void run() override
    {
        QMutexLocker lock(&m_mutex);
        m_ran.append(m_number);
    }

private:
    int m_number;
    QList<int>& m_ran;
    QMutex& m_mutex;
};

// Counts occurrences of a piece of text, so line may be just the fixed beginning of a printed
// line.
int countOf(const QString& text, const QString& line)
{
    return text.count(line);
}

} // namespace

// Most tests build their own pool and judge it by its queue, its log or what it prints to stdout.
// Only requestQueuesOneCommitWithItsHost looks into the shared ThreadPool::instance(), and its
// count of 1 holds because no other test here queues anything there.
class TestTaskFramework : public QObject
{
    Q_OBJECT

private slots:
    void neverInitialisedPoolRunsNothing()
    {
        // Turns null when the task is deleted, which lets the test see after the scope that the
        // pool deleted what it never ran.
        QPointer<BaseTask> queued;
        {
            ThreadPool pool(2);
            TaskFactory factory(&pool);
            factory.createTask(QStringLiteral("fastTransCommit"), {{QStringLiteral("devHostId"), QStringLiteral("h")}});
            QCOMPARE(pool.queuedTaskArgs().size(), 1);
            // Declared after the pool and so destroyed before it: at the end of the scope the pool
            // may delete the queued task but must not run it.
            QList<int> ran;
            QMutex mutex;
            queued = new RecordingTask(1, ran, mutex);
            pool.addTask(queued);
            QCOMPARE(pool.queuedTaskArgs().size(), 2);
            QVERIFY(ran.isEmpty());
        }
        QVERIFY(queued.isNull());
    }

    void tasksRunInQueueOrderAfterInitialize()
    {
        QList<int> ran;
        QMutex mutex; // covers ran
        // A single worker, as with two the order of the appends could differ from the order of the
        // queue.
        ThreadPool pool(1);
        for (int i = 0; i < 5; ++i) {
            pool.addTask(new RecordingTask(i, ran, mutex));
        }
        LogCapture log;
        QCOMPARE(pool.initialize(), 0);
        QVERIFY(log.contains(QStringLiteral("1 threads created by the thread pool")));
        // Polls while the worker is busy, taking the lock anew for each look so that the worker
        // can go on appending.
        QTRY_VERIFY([&] {
            QMutexLocker lock(&mutex);
            return ran.size() == 5;
        }());
        QCOMPARE(ran, QList<int>({0, 1, 2, 3, 4}));
        pool.destroy();
    }

    void tenWorkersStartAndJoin()
    {
        StderrCapture out(stdout);
        // The default size is ten workers, which the counts below expect.
        ThreadPool pool;
        QCOMPARE(pool.initialize(), 0);
        pool.destroy();
        // Read after destroy(), which prints the join lines.
        const QString text = out.text();
        QCOMPARE(countOf(text, QStringLiteral("pthread_join() returned 0: ")), 10);
        QCOMPARE(countOf(text, QStringLiteral("10 threads exited from the thread pool")), 1);
    }

    void onlyTheExactNamesMakeTasks()
    {
        StderrCapture out(stdout);
        ThreadPool pool(1);
        TaskFactory factory(&pool);
        // Names are matched by case: "FastTrans" creates nothing, while "fastTrans" below does.
        for (const QString& name : {QStringLiteral("FastTrans"), QStringLiteral("FastTransCommit"), QString()}) {
            factory.createTask(name, {});
        }
        QVERIFY(pool.queuedTaskArgs().isEmpty());
        factory.createTask(QStringLiteral("fastTrans"), {});
        pool.destroy();
        // A pool that was never started prints no join line, so this one shows that "fastTrans"
        // got the single worker running without a call to initialize() here.
        QCOMPARE(countOf(out.text(), QStringLiteral("pthread_join() returned 0: ")), 1);
    }

    void destroyWithoutInitializeWritesItsLinesOnce()
    {
        StderrCapture out(stdout);
        {
            ThreadPool pool;
            QCOMPARE(pool.destroy(), 0);
        }
        // Read after the pool's destructor too, so a count of 1 means that the destructor did not
        // repeat the lines of the explicit destroy().
        const QString text = out.text();
        QCOMPARE(countOf(text, QStringLiteral("Broadcasting STOP signal to all threads...")), 1);
        // The line gives the pool's size, not the number of joined threads, which is 0 here.
        QCOMPARE(countOf(text, QStringLiteral("10 threads exited from the thread pool")), 1);
        QCOMPARE(countOf(text, QStringLiteral("pthread_join()")), 0);
    }

    void requestQueuesOneCommitWithItsHost()
    {
        DBusService service;
        QVERIFY(service.isRegistered());
        service.fastTransRequest(QStringLiteral("h1"), QStringLiteral("/f"));
        const QList<QVariantMap> queued = ThreadPool::instance()->queuedTaskArgs();
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.at(0), QVariantMap({{QStringLiteral("devHostId"), QStringLiteral("h1")},
                                            {QStringLiteral("filePath"), QStringLiteral("/f")}}));
    }

    void takenPathIsReportedAndTheProcessLives()
    {
        QObject holder;
        // Occupies the path first, so that the service's own registration has to fail. This needs
        // the path to be free again after the previous test.
        QVERIFY(QDBusConnection::sessionBus().registerObject(QStringLiteral("/daemon/fileservice2"), &holder));
        LogCapture log;
        DBusService service;
        QVERIFY(!service.isRegistered());
        QVERIFY(log.contains(QStringLiteral("registerObject error")));
        QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/daemon/fileservice2"));
    }
};

QTEST_GUILESS_MAIN(TestTaskFramework)
#include "tst_task_framework.moc"
