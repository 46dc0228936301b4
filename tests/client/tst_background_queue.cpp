// BackgroundQueue: steps run off the queue's thread one after another, their results arrive in order on the queue's
// thread, and nothing arrives once the queue is stopped or gone.
#include "backgroundqueue.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <memory>

class TestBackgroundQueue : public QObject
{
    Q_OBJECT

private slots:
    void resultsArriveInOrderOnTheQueuesThread()
    {
        BackgroundQueue queue;
        QThread* const mine = QThread::currentThread();
        auto running = std::make_shared<std::atomic<int>>(0);
        auto mostAtOnce = std::make_shared<std::atomic<int>>(0);
        QList<int> arrived;
        QList<bool> arrivedHere;
        QList<bool> ranElsewhere;
        for (int i = 0; i < 20; ++i) {
            queue.run(
                [i, mine, running, mostAtOnce](const std::atomic<bool>&) {
                    *mostAtOnce = qMax(mostAtOnce->load(), ++*running);
                    // Later steps would overtake earlier ones if they ran side by side.
                    QThread::msleep(i % 2 ? 1 : 5);
                    --*running;
                    return std::make_pair(i, QThread::currentThread() != mine);
                },
                [&](const std::pair<int, bool>& result) {
                    arrived.append(result.first);
                    ranElsewhere.append(result.second);
                    arrivedHere.append(QThread::currentThread() == mine);
                });
        }
        QVERIFY(queue.isBusy());
        QSignalSpy drained(&queue, &BackgroundQueue::drained);
        QVERIFY(drained.wait(5000));
        QList<int> expected;
        for (int i = 0; i < 20; ++i) {
            expected.append(i);
        }
        QCOMPARE(arrived, expected);
        QVERIFY(!ranElsewhere.contains(false));
        QVERIFY(!arrivedHere.contains(false));
        QCOMPARE(mostAtOnce->load(), 1);
        QVERIFY(!queue.isBusy());
        QCOMPARE(drained.size(), 1);
    }

    // A step running when its queue goes sees the stop flag; its result and those of later steps never arrive.
    void nothingArrivesOnceTheQueueIsGone()
    {
        auto started = std::make_shared<QSemaphore>();
        auto stopped = std::make_shared<QSemaphore>();
        auto laterRan = std::make_shared<std::atomic<bool>>(false);
        bool arrived = false;
        {
            BackgroundQueue queue;
            queue.run(
                [started, stopped](const std::atomic<bool>& stop) {
                    started->release();
                    while (!stop) {
                        QThread::msleep(1);
                    }
                    stopped->release();
                    return 1;
                },
                [&arrived](int) { arrived = true; });
            queue.run(
                [laterRan](const std::atomic<bool>&) {
                    *laterRan = true;
                    return 2;
                },
                [&arrived](int) { arrived = true; });
            QVERIFY(started->tryAcquire(1, 5000));
        }
        QVERIFY(stopped->tryAcquire(1, 5000));
        QTest::qWait(50);
        QVERIFY(!arrived);
        QVERIFY(!*laterRan);
    }

    // A stop drops a result that is done but not yet handed over, releasing it, and the steps queued after it never
    // start; it tells how many those were.
    void stopDropsWhatIsNotHandedOver()
    {
        BackgroundQueue queue;
        auto returned = std::make_shared<QSemaphore>();
        auto made = std::make_shared<std::weak_ptr<int>>();
        auto laterRan = std::make_shared<std::atomic<bool>>(false);
        bool arrived = false;
        queue.run(
            [returned, made](const std::atomic<bool>&) {
                auto result = std::make_shared<int>(1);
                *made = result;
                returned->release();
                return result;
            },
            [&arrived](const std::shared_ptr<int>&) { arrived = true; });
        queue.run(
            [laterRan](const std::atomic<bool>&) {
                *laterRan = true;
                return 2;
            },
            [&arrived](int) { arrived = true; });
        QVERIFY(returned->tryAcquire(1, 5000));

        QCOMPARE(queue.stop(), 1);
        QVERIFY(!queue.isBusy());
        QTRY_VERIFY(made->expired());
        QTest::qWait(50);
        QVERIFY(!arrived);
        QVERIFY(!*laterRan);
    }

    // A result may end the queue's owner, and the queue with it.
    void aResultMayEndTheQueue()
    {
        auto* queue = new BackgroundQueue;
        QPointer<BackgroundQueue> watched(queue);
        auto secondRan = std::make_shared<std::atomic<bool>>(false);
        queue->run([](const std::atomic<bool>&) { return 0; }, [queue](int) { delete queue; });
        queue->run(
            [secondRan](const std::atomic<bool>&) {
                *secondRan = true;
                return 0;
            },
            [](int) {});
        QTRY_VERIFY(!watched);
        QTest::qWait(50);
        QVERIFY(!*secondRan);
    }
};

QTEST_GUILESS_MAIN(TestBackgroundQueue)
#include "tst_background_queue.moc"
