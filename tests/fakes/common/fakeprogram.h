// What the fake programs share: stop signals blocked before any thread starts, then a line that tells the test the
// program serves and a wait for SIGINT or SIGTERM on the main thread.
#pragma once

#include <csignal>
#include <cstdio>

namespace fakeprogram {

inline sigset_t stopSignals()
{
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    return mask;
}

// Call first in main, so that threads started later inherit the mask.
inline void blockStopSignals()
{
    const sigset_t mask = stopSignals();
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
}

// Prints line and returns once SIGINT or SIGTERM arrived.
inline void serveUntilStopped(const char* line)
{
    printf("%s\n", line);
    fflush(stdout);
    const sigset_t mask = stopSignals();
    int signal = 0;
    sigwait(&mask, &signal);
}

} // namespace fakeprogram
