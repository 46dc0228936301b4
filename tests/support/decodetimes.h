// The decode time limits that the crafted pictures' tests set, and the time they allow past them: one place for all.
// The limits are CPU time of the helpers; the clock's bounds allow for a busy machine.
#pragma once

namespace DecodeTimes {

// A picture that may be refused: a runaway decode is ended by this limit.
constexpr int kRefusableLimitMs = 4000;
// A normal picture, which must be shown: long enough for a machine whose cores are shared many times over, where a
// picture at the bound's edge takes several times the seconds it takes alone.
constexpr int kShownLimitMs = 60000;
// What a row may take past its limit: ending the helper and bringing the answer to the window on a busy machine.
constexpr int kSlackMs = 4000;
// The CPU time of a picture's first try (timers/pictureFirstTryMs): a slow picture takes it before its limit.
constexpr int kFirstTryMs = 1000;
// The limits count the helpers' CPU time: on a machine whose cores are shared, the clock runs this much faster (a
// helper got a seventh of a core beside a whole test run and busy loops on every core).
constexpr int kBusyMachineFactor = 10;
// What the helpers' CPU time may pass a picture's first try and limit by: starting a helper, reading the answer.
constexpr int kCpuSlackMs = 1000;

inline int limitMs(bool mustShow)
{
    return mustShow ? kShownLimitMs : kRefusableLimitMs;
}

// The most CPU time the helpers may take for a row's decode: its first try, then its limit in the slow lane.
inline int mostCpuMs(int limitMs)
{
    return kFirstTryMs + limitMs + kCpuSlackMs;
}

// The most a row's decode may take on the clock of a busy machine, its slack included, and so the most a test waits
// for it.
inline int mostMs(int limitMs)
{
    return kBusyMachineFactor * (kFirstTryMs + limitMs) + kSlackMs;
}

} // namespace DecodeTimes
