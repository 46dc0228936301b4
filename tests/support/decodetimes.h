// The decode time limits that the crafted pictures' tests set, and the time they allow past them: one place for all.
#pragma once

namespace DecodeTimes {

// A picture that may be refused: a runaway decode is ended by this limit.
constexpr int kRefusableLimitMs = 4000;
// A normal picture, which must be shown: long enough for a machine whose cores are shared many times over, where a
// picture at the bound's edge takes several times the seconds it takes alone.
constexpr int kShownLimitMs = 60000;
// What a row may take past its limit: ending the helper and bringing the answer to the window on a busy machine.
constexpr int kSlackMs = 4000;

inline int limitMs(bool mustShow)
{
    return mustShow ? kShownLimitMs : kRefusableLimitMs;
}

// The most a row's decode may take, its slack included, and so the most a test waits for it.
inline int mostMs(int limitMs)
{
    return limitMs + kSlackMs;
}

} // namespace DecodeTimes
