// MdnsQuerySource: the one-shot DNS-SD query, handed to the searches for the phone and for peer computers.
#pragma once

#include "mdnsdevice.h"

class TransportStop;

class MdnsQuerySource
{
public:
    virtual ~MdnsQuerySource() = default;

    // The devices that answered a PTR question for serviceName within timeoutMs or until the stop, headed by an
    // empty record as mdnsQuery returns them. Called from any thread.
    virtual MdnsDeviceList query(const char* serviceName, int timeoutMs, const TransportStop& stop) = 0;
};

// The query on the networks of this host (mdnsQuery); one for the process.
MdnsQuerySource& networkMdnsQuery();
