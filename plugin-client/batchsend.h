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
// the connection that called leaves the bus before that call. A batch goes whole or not at all: at most
// bus/batchCallsInFlight calls go ahead of their answers, which this thread awaits, on a bus connection of the batch's
// own that goes with it. The last call is flagged only once every earlier call was taken by one daemon, and goes to
// that daemon alone: a daemon that the bus started in the meantime never gets it, and never sends a part as the
// folder. A batch that ends early is never flagged, and the daemon drops it and reports it as a failed upload of its
// folder. Where no daemon holds a part of it any more (the one that took its calls ended, or none took any), the
// batch's last file goes unflagged to the daemon there now, so that it too drops the batch and reports it: one failed
// row a batch, whichever daemon reports it. A batch that the user stopped is not handed on.
class BatchSend
{
public:
    enum class Outcome
    {
        Taken,     // the daemon took the last call: it sends the batch whole
        NotTaken,  // no file of the batch is sent
        Unanswered // no answer to the last call in time: whole if the daemon, still there, reads it, else nothing
    };

    // files: the batch's files, in order; stop: looked at between calls and while answers are awaited.
    BatchSend(const QStringList& files, const std::atomic<bool>& stop);
    ~BatchSend();
    BatchSend(const BatchSend&) = delete;
    BatchSend& operator=(const BatchSend&) = delete;

    // Calls uploadBatchFile for the files, the last one flagged. A stop, or an earlier call that is refused, not
    // answered or answered by another daemon, ends the batch unflagged. The last call, once made, is awaited
    // uploads/stopMs more at most after a stop.
    Outcome run();
    // Calls the daemon answered without an error so far.
    int answered() const { return m_answered; }

private:
    enum class Role
    {
        Earlier,  // a file before the last
        Last,     // the last file, flagged
        HandedOn, // the last file, unflagged, of a batch that failed
    };
    struct Call
    {
        std::unique_ptr<QDBusPendingCallWatcher> watcher;
        Role role = Role::Earlier;
    };

    void call(VerudaDovuzuzDBUSInterface& daemon, int index, Role role);
    // Counts the answered calls and lets them go.
    void collectAnswers();
    void answerCame(const QDBusPendingCallWatcher& watcher, Role role);
    // Runs this thread's events until done() holds; the stop flag is looked at meanwhile.
    template <typename Done> void waitUntil(Done done);
    // The same, but from a stop on for uploads/stopMs more at most.
    template <typename Done> void waitGivingAStopItsGrace(Done done);
    void waitForRoom(int callsInFlight);
    // Sends every file but the last; whether each was taken by one daemon.
    bool sendAllButTheLast();
    Outcome sendTheLast();
    // Gives the daemon there now the batch's last file, unflagged, unless a daemon dropped the batch already.
    void handOnForItsReport();
    bool batchBroken() const { return m_refused > 0 || m_otherTaker; }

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
    // The unique bus name of the daemon that answered the batch's calls, and whether another one answered some.
    QString m_taker;
    bool m_otherTaker = false;
    // Set once the last call is answered: its error, empty when the daemon took it.
    std::optional<QDBusError> m_lastAnswer;
    // A daemon answered that it dropped the batch: it reported the batch.
    bool m_droppedByDaemon = false;
};
