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

// The daemon keeps a batch's files until the call flagged last: a batch sent without the answers awaited may lose its
// last calls at the process's end, and with them every file. Here at most bus/batchCallsInFlight calls go ahead of
// their answers, which this thread awaits, so that the files the daemon took are known.
class BatchSend
{
public:
    // files: the batch's files, in order; stop: looked at between calls and while answers are awaited.
    BatchSend(const QStringList& files, const std::atomic<bool>& stop);
    ~BatchSend();
    BatchSend(const BatchSend&) = delete;
    BatchSend& operator=(const BatchSend&) = delete;

    // Calls uploadBatchFile for the files, the last one flagged. A stop, or a call the daemon refuses, ends the batch
    // early: the next file goes flagged last, and the answers are awaited uploads/stopMs more at most. How many files
    // the daemon took in a batch whose last call it took (0 when it took none); nothing when the last call's answer
    // did not come in time.
    std::optional<int> run();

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
    VerudaDovuzuzDBUSInterface m_daemon;
    const QString m_uuid;
    // Wakes the waits now and then, so that they see a stop.
    QTimer m_look;
    std::vector<Call> m_inFlight;
    int m_taken = 0;
    int m_refused = 0;
    // Set once the last call is answered: whether the daemon took it.
    std::optional<bool> m_lastTaken;
};
