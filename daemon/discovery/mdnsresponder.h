// The mDNS/DNS-SD responder loop that announces the desktop's HTTPS service.
#pragma once

#include <string>

using MdnsStopTest = bool (*)(void* context);
using MdnsTextCallback = std::string (*)(void* context);

// Answers questions for the service until isStopped reports true; 0 after a stop, -1 when it can't start.
int mdnsServiceLoop(const char* hostId, const char* serviceType, const char* devName, const char* pv, int port,
                    MdnsStopTest isStopped, MdnsTextCallback userName, MdnsTextCallback lanMode, void* context);
