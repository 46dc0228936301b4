// Ending the process that owns a bus name, as the pairing page restarts a daemon that does not answer.
#pragma once

#include <QString>

enum class OwnerEnding
{
    NoOwner,      // nobody owns the name
    OtherProgram, // the owner runs under another program name: left alone
    Ended,        // the owner was sent SIGTERM and has ended
    StillRunning, // the owner was sent SIGTERM and still ran when the wait ended
    Failed,       // the owner could not be looked at or signalled
};

// Asks the session bus which process owns service; only when that process's name is programName, sends it SIGTERM
// and waits for its end, at most waitMs or until stopFd becomes readable. Blocks: run it off the GUI thread.
OwnerEnding endServiceOwner(const QString& service, const QString& programName, int waitMs, int stopFd);
