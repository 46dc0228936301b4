// FakeMdnsPeer: answers PTR questions for one service on port 5353 with scripted records or a crafted datagram.
#pragma once

#include "discovery/mdnsengine.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct FakeMdnsPeerOptions
{
    sockaddr_in address{}; // the interface address: the group is joined there and it is the A record
    std::string service = "_kesh._tcp.local.";
    std::string instance; // default "fakepeer." + service
    std::string host = "fakepeer.local.";
    uint16_t port = 43210;
    std::vector<std::pair<std::string, std::string>> txt;
    std::vector<uint8_t> replay; // sent verbatim instead of the built answer when not empty
    int repeatMs = 0;            // after the first answer, send it again this often ...
    int repeatForMs = 0;         // ... for this long
};

class FakeMdnsPeer
{
public:
    explicit FakeMdnsPeer(FakeMdnsPeerOptions options);
    ~FakeMdnsPeer();

    // Opens the socket on port 5353; false with a line on standard error when it can't.
    bool open();
    // Answers until the process is ended.
    void run();

private:
    using Clock = std::chrono::steady_clock;

    void receive();
    bool asksForService(const uint8_t* message, size_t size, uint16_t& id, bool& unicast) const;
    std::vector<uint8_t> answerFor(uint16_t id, bool unicast) const;
    void send(const std::vector<uint8_t>& answer, bool unicast, const sockaddr_storage& asker, socklen_t length);
    int msUntilRepeat() const;
    void repeatIfDue();

    FakeMdnsPeerOptions m_options;
    int m_socket = -1;

    // The answer that is repeated, where it goes and until when.
    std::vector<uint8_t> m_lastAnswer;
    bool m_lastUnicast = false;
    sockaddr_storage m_lastAsker{};
    socklen_t m_lastAskerLength = 0;
    Clock::time_point m_nextRepeat;
    Clock::time_point m_repeatUntil;
};
