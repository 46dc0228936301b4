// BackgroundQueue: one step at a time on the pool, its result posted back while the queue lives.
#include "backgroundqueue.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThreadPool>

struct BackgroundQueue::Link
{
    QMutex mutex;           // covers queue
    BackgroundQueue* queue; // null once the queue is gone
    std::atomic<bool> stop{false};
};

BackgroundQueue::BackgroundQueue(QObject* parent) : QObject(parent), m_link(std::make_shared<Link>())
{
    m_link->queue = this;
}

BackgroundQueue::~BackgroundQueue()
{
    stop();
}

int BackgroundQueue::stop()
{
    m_link->stop = true;
    {
        QMutexLocker lock(&m_link->mutex);
        m_link->queue = nullptr;
    }
    const int notStarted = m_steps.size();
    m_steps.clear();
    m_running = false;
    return notStarted;
}

void BackgroundQueue::enqueue(Step step)
{
    m_steps.append(std::move(step));
    if (!m_running) {
        startNext();
    }
}

void BackgroundQueue::startNext()
{
    if (m_steps.isEmpty()) {
        m_running = false;
        emit drained();
        return;
    }
    m_running = true;
    QThreadPool::globalInstance()->start([link = m_link, step = m_steps.takeFirst()] {
        if (link->stop) {
            return;
        }
        const Delivery delivery = step(link->stop);
        QMutexLocker lock(&link->mutex);
        if (BackgroundQueue* queue = link->queue) {
            QMetaObject::invokeMethod(
                queue, [queue, delivery] { queue->deliver(delivery); }, Qt::QueuedConnection);
        }
    });
}

void BackgroundQueue::deliver(const Delivery& delivery)
{
    // A result posted before the stop is dropped with the delivery.
    if (m_link->stop) {
        return;
    }
    // The result may end the queue's owner, and the queue with it.
    const QPointer<BackgroundQueue> alive(this);
    delivery();
    if (alive) {
        startNext();
    }
}
