// The one decimal reader of the command languages under each overflow
// policy: what it returns and where it stops, at the edges of 31 and 32 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "velk/text.hpp"

namespace {

using velk::Overflow;

struct Case {
    const char* text;
    std::uint32_t clamp31, clamp32, wrap32;
    std::size_t taken; // bytes the reader consumes
};

const std::string kLong(60, '9');
const std::string kLongZeros = std::string(50, '0') + "42";

const Case kUnsigned[] = {
    {"", 0, 0, 0, 0},
    {"x1", 0, 0, 0, 0},
    {"-5", 0, 0, 0, 0}, // no sign without the signed reader
    {" 5", 0, 0, 0, 0}, // no blanks either
    {"0", 0, 0, 0, 1},
    {"050N", 50, 50, 50, 3},
    {"0000000000007", 7, 7, 7, 13},
    {"2147483647", 2147483647u, 2147483647u, 2147483647u, 10},
    {"2147483648", 2147483647u, 2147483648u, 2147483648u, 10},
    {"4294967295", 2147483647u, 4294967295u, 4294967295u, 10},
    {"4294967296", 2147483647u, 4294967295u, 0, 10},
    {"4294967301", 2147483647u, 4294967295u, 5, 10},
    // Ten digits between 0x7FFFFFF * 10 and 2^31 - 1 are exact.
    {"1342177280", 1342177280u, 1342177280u, 1342177280u, 10},
    {"2000000000", 2000000000u, 2000000000u, 2000000000u, 10},
    {"99999999999999999999", 2147483647u, 4294967295u, 1661992959u, 20},
    {kLong.c_str(), 2147483647u, 4294967295u, 4294967295u, 60}, // 10^60 is a multiple of 2^32
    {kLongZeros.c_str(), 42, 42, 42, 52},
};

template <Overflow policy>
void check_unsigned(const Case& c, std::uint32_t expected) {
    const velk::Decimal d = velk::read_decimal<policy>(c.text);
    EXPECT_EQ(d.value, expected) << '"' << c.text << '"' << " policy " << static_cast<int>(policy);
    EXPECT_EQ(d.end, c.text + c.taken) << '"' << c.text << '"';
}

TEST(Decimal, EveryPolicyAtTheEdgesOfItsWidth) {
    for (const Case& c : kUnsigned) {
        check_unsigned<Overflow::clamp31>(c, c.clamp31);
        check_unsigned<Overflow::clamp32>(c, c.clamp32);
        check_unsigned<Overflow::wrap32>(c, c.wrap32);
    }
}

// A given end is never read: digits beyond it do not count, and a reader
// handed an empty range takes nothing.
TEST(Decimal, ABoundedReadStopsAtItsEnd) {
    const char text[] = "12345";
    for (std::size_t n = 0; n <= 5; ++n) {
        const velk::Decimal d = velk::read_decimal<Overflow::clamp31>(text, text + n);
        EXPECT_EQ(d.end, text + n);
        EXPECT_EQ(d.value, n == 0 ? 0u : std::stoul(std::string(text, n)));
    }
}

struct SignedCase {
    const char* text;
    std::int64_t clamp31, wrap32; // as the callers narrow them to int
    std::size_t taken;
};

const SignedCase kSigned[] = {
    {"", 0, 0, 0},
    {"-", 0, 0, 1},
    {"+7", 7, 7, 2},
    {"-7", -7, -7, 2},
    {" \t\r\n\v\f-12x", -12, -12, 9},
    {"--1", 0, 0, 1},
    {"-0", 0, 0, 2},
    {"2147483647", 2147483647, 2147483647, 10},
    {"-2147483647", -2147483647, -2147483647, 11},
    {"2147483648", 2147483647, -2147483647 - 1LL, 10},
    {"-2147483648", -2147483647, -2147483647 - 1LL, 11},
    {"-4294967295", -2147483647, 1, 11},
    {"65586", 65586, 65586, 5}, // an int16 field reads 50 from it
};

TEST(Decimal, TheSignedReaderTakesBlanksAndOneSign) {
    for (const SignedCase& c : kSigned) {
        SCOPED_TRACE(c.text);
        const velk::Decimal clamped = velk::read_signed_decimal<Overflow::clamp31>(c.text);
        const velk::Decimal wrapped = velk::read_signed_decimal<Overflow::wrap32>(c.text);
        EXPECT_EQ(static_cast<std::int32_t>(clamped.value), c.clamp31);
        EXPECT_EQ(static_cast<std::int32_t>(wrapped.value), c.wrap32);
        EXPECT_EQ(clamped.end, c.text + c.taken);
        EXPECT_EQ(wrapped.end, c.text + c.taken);
    }
}

} // namespace
