// The pods' readers of the number groups their scanners hand over: digits
// up to a given end, never past it, and the channel state groups of a "CSS"
// report (letter, selection flag, on flag, digits). Levels clamp at 2^31 - 1,
// so a run of digits too long for 32 bits never wraps round to a small level.
#pragma once
#include <cstdint>

#include "velk/text.hpp"

namespace pod {

// A number group's level: the digits at `p`, no further than `end`.
constexpr velk::Decimal level_between(const char* p, const char* end) {
    return velk::read_decimal<velk::Overflow::clamp31>(p, end);
}

// A usage count, the digits at `p`: a full 32-bit number, more saturating at the largest.
constexpr std::uint32_t number_u32(const char* p) {
    return velk::read_decimal<velk::Overflow::clamp32>(p).value;
}

// Calls apply(letter, selection, on, level) for each group of a channel
// state report whose level is at most 100; a larger level skips its group.
// The scanner guarantees the groups' shape.
template <class Apply>
void for_each_state_group(const char* groups, const char* end, Apply apply) {
    for (const char* g = groups; g + 3 < end;) {
        const velk::Decimal level = level_between(g + 3, end);
        if (level.value <= 100) apply(g[0], g[1], g[2], level.value);
        g = level.end;
    }
}

} // namespace pod
