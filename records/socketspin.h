// spunUntilReady: a short busy wait on a socket before a sleeping one.
#pragma once

#include <poll.h>
#include <time.h>

// Whether socket became ready for events within microseconds of polling without sleeping. A process that sleeps in a
// wait is woken by the other end through the scheduler, which on a loaded or virtual machine costs more than a
// small picture's decode; a decoder and its client that answer each other within that time never sleep.
inline bool spunUntilReady(int socket, short events, int microseconds)
{
    timespec start{};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
        pollfd watched{socket, events, 0};
        if (poll(&watched, 1, 0) > 0) {
            return true;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000000L + (now.tv_nsec - start.tv_nsec) / 1000 < microseconds);
    return false;
}
