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

// The largest value the chips' C library returns from atoi and atol (its int
// and long are 32 bits wide and strtol clamps there). Host builds use the same
// limit so that a value too large for any field behaves alike everywhere
// instead of depending on the host's long.
inline constexpr std::uint32_t kDecimalLimit = 0x7FFFFFFF;

// Decimal conversion as the command languages use it: digits from the first
// byte on, no sign, no leading blanks; stops at the first non-digit; a value
// beyond kDecimalLimit is clamped to it. No digit at all gives 0.
constexpr std::uint32_t decimal(const char* s) {
    std::uint32_t v = 0;
    for (; is_digit(*s); ++s) {
        const std::uint32_t digit = static_cast<std::uint32_t>(*s - '0');
        if (v > (kDecimalLimit - digit) / 10) {
            v = kDecimalLimit;
        } else {
            v = v * 10 + digit;
        }
    }
    return v;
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
    std::uint32_t number(int k) const { return decimal(text(k)); }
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

static_assert(decimal("0") == 0);
static_assert(decimal("050N") == 50);
static_assert(decimal("300") == 300);
static_assert(decimal("x1") == 0);
static_assert(decimal("2147483647") == kDecimalLimit);
static_assert(decimal("2147483648") == kDecimalLimit);
static_assert(decimal("99999999999999999999") == kDecimalLimit);
static_assert(line_length("abc\r\n") == 3);
static_assert(line_length("abc\nd") == 3);
static_assert(line_length("abc") == 3);
static_assert(line_length("\r") == 0);

} // namespace velk
