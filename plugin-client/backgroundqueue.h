// BackgroundQueue: steps that read the disk or scan a table run one after another on a thread of the process's pool,
// and their results reach the queue's thread in the order the steps were queued.
#pragma once

#include <QList>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class BackgroundQueue : public QObject
{
    Q_OBJECT

public:
    explicit BackgroundQueue(QObject* parent = nullptr);
    // stop()
    ~BackgroundQueue() override;

    // Runs step(stop) on a pool thread after the steps queued before it, then done(result) on this object's thread.
    // stop turns true once the queue is gone: a long step looks at it now and then. Both are released on either
    // thread, so they hold values, not objects.
    template <typename Step, typename Done> void run(Step step, Done done)
    {
        using Result = decltype(step(std::declval<const std::atomic<bool>&>()));
        auto shared = std::make_shared<std::pair<Step, Done>>(std::move(step), std::move(done));
        enqueue([shared](const std::atomic<bool>& stop) -> Delivery {
            auto result = std::make_shared<Result>(shared->first(stop));
            return [shared, result] { shared->second(std::move(*result)); };
        });
    }

    // Ends the queue's work at once: a running step sees its stop flag set, its result is dropped, and the steps
    // queued after it never start; nothing runs afterwards. Returns how many did not start.
    int stop();

    // Whether a step is queued or running, or a result waits to be handed over.
    bool isBusy() const { return pending() > 0; }
    // Steps queued or running.
    int pending() const { return m_steps.size() + int(m_running); }

signals:
    // The last result was handed over and nothing more is queued.
    void drained();

private:
    using Delivery = std::function<void()>;
    using Step = std::function<Delivery(const std::atomic<bool>& stop)>;
    struct Link;

    void enqueue(Step step);
    void startNext();
    void deliver(const Delivery& delivery);

    // What the pool's threads share with the queue; outlives it.
    std::shared_ptr<Link> m_link;
    QList<Step> m_steps;
    bool m_running = false;
};
