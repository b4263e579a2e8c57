// The pods' readers of the number groups their scanners hand over: digits
// up to a given end, never past it, and the channel state groups of a "CSS"
// report (letter, selection flag, on flag, digits).
#pragma once
#include <cstdint>

namespace pod {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the digits that start at `p`, no further than `end`.
constexpr const char* skip_digits(const char* p, const char* end) {
    while (p < end && is_digit(*p)) ++p;
    return p;
}

// The decimal value of the digits from `p` to `end`; a run of digits too
// long for 32 bits saturates instead of wrapping round to a small level.
constexpr std::uint32_t number_between(const char* p, const char* end) {
    std::uint32_t v = 0;
    for (; p < end && is_digit(*p); ++p) v = v > 0x7FFFFFF ? 0x7FFFFFFF : v * 10 + (*p - '0');
    return v;
}

// The decimal value of the digits at `p` as a full 32-bit number; more
// than 32 bits saturate at the largest.
constexpr std::uint32_t number_u32(const char* p) {
    std::uint64_t v = 0;
    for (; is_digit(*p); ++p) {
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(v);
}

// Calls apply(letter, selection, on, level) for each group of a channel
// state report whose level is at most 100; a larger level skips its group.
// The scanner guarantees the groups' shape.
template <class Apply>
void for_each_state_group(const char* groups, const char* end, Apply apply) {
    for (const char* g = groups; g + 3 < end;) {
        const char* digits_end = skip_digits(g + 3, end);
        const std::uint32_t level = number_between(g + 3, digits_end);
        if (level <= 100) apply(g[0], g[1], g[2], level);
        g = digits_end;
    }
}

} // namespace pod
