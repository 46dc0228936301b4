// Stop mask of the fake programs: blocked before any thread starts, then awaited by the main thread.
#pragma once

#include <csignal>

namespace stopsignals {

inline sigset_t set()
{
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    return mask;
}

// Call first in main, so that threads started later inherit the mask.
inline void block()
{
    const sigset_t mask = set();
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
}

// Returns once SIGINT or SIGTERM arrived.
inline void wait()
{
    const sigset_t mask = set();
    int signal = 0;
    sigwait(&mask, &signal);
}

} // namespace stopsignals
