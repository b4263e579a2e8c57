// Small text helpers the command scanners and their operations share.
// Header-only and constexpr: nothing here touches memory outside the text it
// is given, and nothing needs the C library at run time.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velk {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// What a decimal reader does with digits beyond what its result holds.
enum class Overflow : std::uint8_t {
    // Stops at 2^31 - 1, the largest value the chips' C library returns from
    // strtol and atol (their long is 32 bits): a value too large for any
    // field behaves alike on every build instead of depending on the host's long.
    clamp31,
    // Stops at 2^32 - 1, for fields that hold a full unsigned 32-bit count.
    clamp32,
    // Keeps the value modulo 2^32, as a plain 32-bit multiply-and-add does.
    wrap32,
};

inline constexpr std::uint32_t kDecimalLimit = 0x7FFFFFFF;

// What a reader found: the value, and the first byte it did not take.
struct Decimal {
    std::uint32_t value;
    const char* end;
};

namespace detail {
template <Overflow policy, bool bounded>
constexpr Decimal read_digits(const char* p, const char* end) {
    constexpr std::uint32_t kLimit = policy == Overflow::clamp31 ? kDecimalLimit : 0xFFFFFFFFu;
    std::uint32_t v = 0;
    for (; (!bounded || p < end) && is_digit(*p); ++p) {
        const auto digit = static_cast<std::uint32_t>(*p - '0');
        if (policy == Overflow::wrap32) {
            v = v * 10u + digit;
        } else {
            const std::uint64_t next = std::uint64_t{v} * 10u + digit;
            v = next > kLimit ? kLimit : static_cast<std::uint32_t>(next);
        }
    }
    return {v, p};
}
} // namespace detail

// Decimal digits from `p` on, no sign and no blanks; stops at the first
// non-digit, or at `end` where one is given (the reader never looks at or
// past it). No digit at all gives 0 with the end at `p`.
template <Overflow policy>
constexpr Decimal read_decimal(const char* p) {
    return detail::read_digits<policy, false>(p, nullptr);
}
template <Overflow policy>
constexpr Decimal read_decimal(const char* p, const char* end) {
    return detail::read_digits<policy, true>(p, end);
}

// Decimal text as the C library's atoi reads it: leading white space, an
// optional sign, then digits under `policy`. A minus negates the value
// modulo 2^32; callers narrow the result to their signed width.
template <Overflow policy>
constexpr Decimal read_signed_decimal(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    Decimal d = read_decimal<policy>(p);
    if (negative) d.value = 0u - d.value;
    return d;
}

// The length of a text that runs "to the line end": up to the first CR or LF,
// never beyond the terminating zero.
constexpr std::size_t line_length(const char* s) {
    std::size_t n = 0;
    while (!is_line_end(s[n])) {
        ++n;
    }
    return n;
}

// A command a scanner has found in a line: arguments sit at fixed distances
// from the command's first byte (the scan start).
class scanned_command {
  public:
    explicit scanned_command(unsigned char* start) : start_(start) {}

    char* text(int k) const { return reinterpret_cast<char*>(start_ + k); }
    char byte(int k) const { return static_cast<char>(start_[k]); }
    std::uint32_t number(int k) const { return read_decimal<Overflow::clamp31>(text(k)).value; }
    // Numbers for 16-bit and 8-bit fields are taken modulo their range.
    std::uint16_t number16(int k) const { return static_cast<std::uint16_t>(number(k)); }
    std::uint8_t number8(int k) const { return static_cast<std::uint8_t>(number(k)); }

  private:
    unsigned char* start_;
};

// Cuts the argument that ends at `cursor`: its next byte becomes the
// terminator and scanning goes on behind it. At the end of the line the cursor
// stays on the line's own zero byte, so scanning ends there.
constexpr void cut_argument(unsigned char*& cursor) {
    if (*cursor != 0) {
        *cursor++ = 0;
    }
}

static_assert(line_length("abc\r\n") == 3);
static_assert(line_length("abc\nd") == 3);
static_assert(line_length("abc") == 3);
static_assert(line_length("\r") == 0);

} // namespace velk
