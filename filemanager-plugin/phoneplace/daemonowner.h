// Ending the process that owns a bus name, as the pairing page restarts a daemon that does not answer.
#pragma once

#include <QString>

// Asks the session bus which process owns service; only when that process's name is programName, sends it SIGTERM
// and waits for its end, at most waitMs or until stopFd becomes readable; logs what it did. Blocks: run it off the
// GUI thread.
void endServiceOwner(const QString& service, const QString& programName, int waitMs, int stopFd);
