// One-shot DNS-SD query: the list of devices that answered within the time-out.
#pragma once

#include "mdnsdevice.h"

// Returns the head of a list the caller frees with freeMdnsDeviceList; never null.
MdnsDevice* mdnsQuery(const char* serviceName, int timeoutMs);
