// BatchSend: one batch of files announced to the daemon from the send's own thread, which awaits the answers.
#pragma once

#include "verudadovuzuzdbusinterface.h"

#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QDBusPendingCallWatcher;

// The daemon keeps a batch's files until the call flagged last, and sends them all; it drops them, sending none, when
// the connection that called leaves the bus first. A batch goes whole or not at all: at most bus/batchCallsInFlight
// calls go ahead of their answers, which this thread awaits, on a bus connection of the batch's own that goes with
// it, so that a batch that ends early is never flagged and the daemon drops it.
class BatchSend
{
public:
    // files: the batch's files, in order; stop: looked at between calls and while answers are awaited.
    BatchSend(const QStringList& files, const std::atomic<bool>& stop);
    ~BatchSend();
    BatchSend(const BatchSend&) = delete;
    BatchSend& operator=(const BatchSend&) = delete;

    // Calls uploadBatchFile for the files, the last one flagged. Whether the daemon took the last call, and so the
    // whole batch. A stop, or a call the daemon refuses, ends the batch early and unflagged; a last call already
    // made is awaited uploads/stopMs more at most after a stop. A batch not taken is given up with its connection,
    // a last call unanswered too: the daemon refuses a last call it reads after that.
    bool run();
    // Calls the daemon answered without an error so far.
    int answered() const { return m_answered; }

private:
    struct Call
    {
        std::unique_ptr<QDBusPendingCallWatcher> watcher;
        bool last = false;
    };

    void call(int index, bool last);
    // Counts the answered calls and lets them go.
    void collectAnswers();
    // Runs this thread's events until done() holds; the stop flag is looked at meanwhile.
    template <typename Done> void waitUntil(Done done);
    void waitForRoom(int callsInFlight);
    void waitForEveryAnswer();

    const QStringList m_files;
    const std::atomic<bool>& m_stop;
    const QString m_uuid;
    const QString m_connectionName;
    // On the connection named m_connectionName; goes before it.
    std::optional<VerudaDovuzuzDBUSInterface> m_daemon;
    // Wakes the waits now and then, so that they see a stop.
    QTimer m_look;
    std::vector<Call> m_inFlight;
    int m_answered = 0;
    int m_refused = 0;
    // Set once the last call is answered: whether the daemon took it.
    std::optional<bool> m_lastTaken;
};
