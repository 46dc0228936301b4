// libFuzzer target: one received datagram through parseReply into the query's record callback.
#include "discovery/mdnsquery.h"

#include <arpa/inet.h>

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The callback prints a line per SRV and A record; millions of them would only slow the run.
    return freopen("/dev/null", "w", stdout) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sockaddr_in sender{};
    sender.sin_family = AF_INET;
    sender.sin_port = htons(kMdnsPort);
    inet_pton(AF_INET, "192.0.2.7", &sender.sin_addr);
    const MdnsDeviceList devices(newMdnsDevice());
    parseReply(data, size, reinterpret_cast<const sockaddr*>(&sender), sizeof(sender), onQueryRecord, devices.head(),
               0);
    return 0;
}
