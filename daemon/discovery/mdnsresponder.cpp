// Stand-in of the responder loop until the wire engine lands: it only waits for the stop.
#include "mdnsresponder.h"

#include <chrono>
#include <thread>

int mdnsServiceLoop(const char*, const char*, const char*, const char*, int, MdnsStopTest isStopped, MdnsTextCallback,
                    MdnsTextCallback, void* context)
{
    if (!isStopped || !context) {
        return -1;
    }
    while (!isStopped(context)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
