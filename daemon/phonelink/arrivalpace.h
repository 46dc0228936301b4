// ArrivalPace: how fast a host that showed no valid ticket must send what the server waits for.
#pragma once

#include <chrono>
#include <cstdint>

// A stretch of waiting on the peer (its TLS handshake, a request, the rest of a body the server drops) may last a
// grace and one second more for each bytesPerSecond bytes that came in it; a peer slower than that cannot be a
// phone or a computer on the network, only a host that holds a handler thread.
class ArrivalPace
{
public:
    using Clock = std::chrono::steady_clock;

    ArrivalPace(int graceMs, int bytesPerSecond);
    // The pace of the settings.
    static ArrivalPace fromSettings();

    // A stretch starts now; received: the bytes the connection has received so far.
    void start(uint64_t received);
    // The stretch goes on as if it had started later by kept: time the server did not wait on the peer.
    void shift(Clock::duration kept) { m_start += std::chrono::duration_cast<Clock::duration>(kept); }
    // When the stretch ends unless more than received bytes came by then.
    Clock::time_point deadline(uint64_t received) const;
    bool passed(uint64_t received) const { return Clock::now() >= deadline(received); }

private:
    const std::chrono::milliseconds m_grace;
    const uint64_t m_bytesPerSecond;
    Clock::time_point m_start;
    uint64_t m_startBytes = 0;
};
