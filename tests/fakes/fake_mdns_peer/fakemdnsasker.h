// FakeMdnsAsker: sends one crafted mDNS message and prints every message that comes back.
#pragma once

#include "discovery/mdnsengine.h"

#include <string>
#include <vector>

struct FakeMdnsQuestion
{
    std::string name;
    uint16_t type = kMdnsTypePtr;
    uint16_t questionClass = kMdnsClassIn;
};

struct FakeMdnsAskerOptions
{
    sockaddr_in source{};      // the socket's address: the source of the message and where the group is joined
    sockaddr_in destination{}; // default the IPv4 group, port 5353
    uint16_t id = 0;
    uint16_t flags = 0;
    std::vector<FakeMdnsQuestion> questions;
    int count = 1;       // the message is sent this often ...
    int intervalMs = 0;  // ... this far apart
    int burst = 1;       // ... this many datagrams at a time
    int listenMs = 1000; // arrivals are printed until this long after the last send
};

class FakeMdnsAsker
{
public:
    explicit FakeMdnsAsker(FakeMdnsAskerOptions options);
    ~FakeMdnsAsker();

    // Opens the socket; false with a line on standard error when it can't.
    bool open();
    // Sends and prints one JSON line per message received: source, destination, header, questions and records.
    void run();

private:
    std::vector<uint8_t> message() const;
    void receive();

    FakeMdnsAskerOptions m_options;
    int m_socket = -1;
};
