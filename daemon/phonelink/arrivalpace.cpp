// ArrivalPace: a stretch's deadline grows with the bytes that came in it.
#include "arrivalpace.h"

#include "utils/daemonsettings.h"

#include <algorithm>

// Computes a deadline that moves on as bytes arrive, counted from the stretch's start. The grace
// is kept at 0 or more and the rate at 1 or more, so the division in deadline never meets zero.
ArrivalPace::ArrivalPace(int graceMs, int bytesPerSecond)
    : m_grace(std::max(0, graceMs)), m_bytesPerSecond(uint64_t(std::max(1, bytesPerSecond))), m_start(Clock::now())
{
}

ArrivalPace ArrivalPace::fromSettings()
{
    const DaemonSettings& settings = DaemonSettings::instance();
    return ArrivalPace(settings.unverifiedGraceMs(), settings.unverifiedBytesPerSecond());
}

void ArrivalPace::start(uint64_t received)
{
    m_start = Clock::now();
    m_startBytes = received;
}

ArrivalPace::Clock::time_point ArrivalPace::deadline(uint64_t received) const
{
    // A count below the starting one gives 0 instead of wrapping around.
    const uint64_t came = received > m_startBytes ? received - m_startBytes : 0;
    // With a grace of 5000 ms and 1000 bytes per second, 3000 new bytes put the deadline 8000 ms
    // after the start.
    return m_start + m_grace + std::chrono::milliseconds(came * 1000 / m_bytesPerSecond);
}
