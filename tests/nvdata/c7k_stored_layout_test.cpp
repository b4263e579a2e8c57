// The stored records, byte for byte: the defaults and the field positions are
// checked against images built from the documented offsets and values alone,
// never from the structs' own fields.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "c7k_stored_layout.hpp"

namespace {

using namespace controller7k;

// The array length is sizeof(Record) and same_image deduces a single N from both of its arguments,
// so a record whose size changes stops the comparison with a fixed-size image from compiling.
template <class Record>
std::array<std::uint8_t, sizeof(Record)> image_of(const Record& r) {
    return std::bit_cast<std::array<std::uint8_t, sizeof(Record)>>(r);
}

// Writes consecutive bytes from offset at. The bounds-checked at() throws on an offset past the
// image, so a wrong offset fails the test instead of corrupting memory.
template <std::size_t N>
void put(std::array<std::uint8_t, N>& img, std::size_t at,
         std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) img.at(at++) = b;
}

// The terminator is not written, so the bytes after the text keep what the image already held,
// which is zero in the default images.
template <std::size_t N>
void put_text(std::array<std::uint8_t, N>& img, std::size_t at, const char* text) {
    for (; *text != '\0'; ++text) img.at(at++) = static_cast<std::uint8_t>(*text);
}

// Names the first differing byte, which is what one needs to find a layout slip.
template <std::size_t N>
::testing::AssertionResult same_image(const std::array<std::uint8_t, N>& got,
                                      const std::array<std::uint8_t, N>& want) {
    // The index goes out before std::hex takes effect and so reads in decimal. The casts to int
    // make the byte values print as numbers rather than characters.
    for (std::size_t i = 0; i < N; ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "byte " << i << " is 0x" << std::hex
                                                 << int(got[i]) << ", expected 0x" << int(want[i]);
    return ::testing::AssertionSuccess();
}

// Indexed by LED record: 0 to 15 carry wavelengths, 16 to 19 the analogue names that presets reuse
// for their last four channels.
constexpr const char* kLabels[20] = {"365", "385", "405", "435", "460", "470", "490",
                                     "500", "525", "550", "580", "595", "635", "660",
                                     "740", "770", "ANA", "ANB", "ANC", "AND"};

// 20.0 as an IEEE-754 single, least significant byte first.
constexpr std::initializer_list<std::uint8_t> kTwenty = {0x00, 0x00, 0xA0, 0x41};

TEST(StoredRecordDefaults, SystemRecordMatchesTheDocumentedBytes) {
    std::array<std::uint8_t, 156> want{};
    put(want, 0, {1, 'T', 0xFF, 0xFF});
    put_text(want, 4, "        "); // eight spaces, then eight zero bytes
    // Sixteen calibration records of six bytes fill offsets 20 to 115. Each starts with 15000
    // (0x3A98) low byte first, then r / 4, so records 0 to 3 get 0 and records 12 to 15 get 3.
    for (std::size_t r = 0; r < 16; ++r) {
        const std::uint8_t amps = r == 0 ? 28 : 40;
        put(want, 20 + 6 * r, {0x98, 0x3A, static_cast<std::uint8_t>(r / 4), amps, 3, 0}); // 15000
    }
    put_text(want, 140, "Unknown"); // records 16 to 19 and the tail stay zero
    EXPECT_TRUE(same_image(image_of(default_Sys_Data()), want));
}

TEST(StoredRecordDefaults, UserRecordMatchesTheDocumentedBytes) {
    std::array<std::uint8_t, 1100> want{};
    // Bytes 1 to 8 are the LED of each channel. The first four step by four, as in preset 1, and
    // the last four are records 16 to 19.
    put(want, 0, {1, 0, 4, 8, 12, 16, 17, 18, 19, 5, 40, 0});
    put(want, 12, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // Each LED record takes 12 bytes: the level in 0 to 3, flags in 4 (left zero here) and the
    // label from 5. Record 19 starts at 248 and ends at 259, right before the first preset.
    for (std::size_t r = 0; r < 20; ++r) {
        put(want, 20 + 12 * r, kTwenty);
        put_text(want, 20 + 12 * r + 5, kLabels[r]);
    }
    struct PresetOracle {
        std::initializer_list<std::uint8_t> leds;
        const char* labels[4];
    };
    const PresetOracle presets[4] = {
        {{0, 4, 8, 12}, {"365", "460", "525", "635"}},
        {{1, 5, 9, 13}, {"385", "470", "550", "660"}},
        {{2, 6, 10, 14}, {"405", "490", "580", "740"}},
        {{3, 7, 11, 15}, {"435", "500", "595", "770"}},
    };
    // Presets 5 to 8 repeat the LEDs and labels of 1 to 4, but with no channel selected and a 1 in
    // the byte at offset 102.
    for (std::size_t n = 0; n < 8; ++n) {
        const PresetOracle& p = presets[n % 4];
        const bool selected = n < 4;
        // A preset is 104 bytes: four LED indices, eight 12-byte channel entries and four closing
        // bytes. The last one starts at 260 + 104 * 7 = 988 and ends at 1091.
        const std::size_t at = 260 + 104 * n;
        put(want, at, p.leds);
        for (std::size_t ch = 0; ch < 8; ++ch) {
            const std::size_t entry = at + 4 + 12 * ch;
            put(want, entry, kTwenty);
            if (ch < 4) {
                want[entry + 4] = selected ? 0x01 : 0x00;
                put_text(want, entry + 5, p.labels[ch]);
            } else {
                // Channels 4 to 7 take labels 16 to 19, ANA to AND, and their flag byte stays zero
                // in every preset.
                put_text(want, entry + 5, kLabels[16 + ch - 4]);
            }
        }
        put(want, at + 100, {5, 40, static_cast<std::uint8_t>(selected ? 0 : 1), 0});
    }
    // Two 16-bit port words, 0x00D0 and 0x002F, then the 32-bit options value 0x0000000E, which
    // fill the record up to byte 1099.
    put(want, 1092, {0xD0, 0x00, 0x2F, 0x00, 0x0E, 0x00, 0x00, 0x00});
    EXPECT_TRUE(same_image(image_of(default_Usr_Data()), want));
}

TEST(StoredRecordDefaults, UsageRecordIsZeroCountersWithItsMarker) {
    std::array<std::uint8_t, 92> want{};
    want[0] = 1;
    put(want, 88, {0x78, 0x56, 0x34, 0x12});
    EXPECT_TRUE(same_image(image_of(default_Usage_Data()), want));
}

// Presets are numbered from 1, so 0 and 9 are the nearest values outside the range, and both yield
// an all-zero preset.
TEST(StoredRecordDefaults, PresetOutsideOneToEightIsBlank) {
    const std::array<std::uint8_t, 104> zero{};
    EXPECT_TRUE(same_image(image_of(default_preset(0)), zero));
    EXPECT_TRUE(same_image(image_of(default_preset(9)), zero));
}

// Each field written through the struct must land at its documented offset,
// little-endian, and touch nothing else.
struct FieldCase {
    const char* name;
    std::size_t offset;
    std::initializer_list<std::uint8_t> bytes;
};

// Fills the record with 0xEE before set runs, so even a field written as zero shows up, as does a
// stray write elsewhere. Test values should contain no 0xEE byte, because it would look like an
// untouched one.
template <class Record, class Set>
void expect_field(const FieldCase& c, Set set) {
    Record r{};
    for (std::uint8_t& b : record_bytes(r)) b = 0xEE;
    set(r);
    std::array<std::uint8_t, sizeof(Record)> want;
    want.fill(0xEE);
    put(want, c.offset, c.bytes);
    EXPECT_TRUE(same_image(image_of(r), want)) << c.name;
}

TEST(StoredRecordLayout, UserFieldsLandAtTheirOffsets) {
    expect_field<UsrData>({"led_of_chan[7]", 8, {19}}, [](UsrData& u) { u.led_of_chan[7] = 19; });
    expect_field<UsrData>({"pod_spare", 11, {1}}, [](UsrData& u) { u.pod_spare = 1; });
    expect_field<UsrData>({"rest_pos[3]", 18, {0x34, 0x12}},
                          [](UsrData& u) { u.rest_pos[3] = 0x1234; });
    // The offset follows from the record size: 20 + 12 * 7 = 104. The value 1.5f is 0x3FC00000,
    // stored low byte first.
    expect_field<UsrData>({"led[7].level", 104, {0x00, 0x00, 0xC0, 0x3F}},
                          [](UsrData& u) { u.led[7].level = 1.5f; });
    expect_field<UsrData>({"led[19].led_flags", 252, {0x06}}, [](UsrData& u) {
        u.led[19].led_flags = led_flag::analogue | led_flag::ttl;
    });
    expect_field<UsrData>({"led[19].label[4]", 257, {'Z'}},
                          [](UsrData& u) { u.led[19].label[4] = 'Z'; });
    expect_field<UsrData>({"preset[7].led_of_chan[3]", 991, {15}},
                          [](UsrData& u) { u.preset[7].led_of_chan[3] = 15; });
    // The deepest field: preset 7 at 988, plus 4 for its LED indices, 12 * 7 for the channel
    // entry, 5 for the label and 4 within it, gives 1085.
    expect_field<UsrData>({"preset[7].channel[7].label[4]", 1085, {'Q'}},
                          [](UsrData& u) { u.preset[7].channel[7].label[4] = 'Q'; });
    expect_field<UsrData>({"preset[7].pod_spare", 1090, {1}},
                          [](UsrData& u) { u.preset[7].pod_spare = 1; });
    expect_field<UsrData>({"css_ports", 1094, {0x20, 0x00}},
                          [](UsrData& u) { u.css_ports = 0x0020; });
    // The set top bit shows that all four bytes of options are stored.
    expect_field<UsrData>({"options", 1096, {0x0F, 0x00, 0x00, 0x80}},
                          [](UsrData& u) { u.options = 0x8000000F; });
}

TEST(StoredRecordLayout, SystemAndUsageFieldsLandAtTheirOffsets) {
    expect_field<SysData>({"unlocked", 2, {0}}, [](SysData& s) { s.unlocked = 0; });
    expect_field<SysData>({"serial[15]", 19, {'9'}}, [](SysData& s) { s.serial[15] = '9'; });
    // Calibration records exist up to index 19 although the defaults fill just 16: 20 + 6 * 19 =
    // 134.
    expect_field<SysData>({"led_cal[19].motor_pos", 134, {0xEF, 0xBE}},
                          [](SysData& s) { s.led_cal[19].motor_pos = 0xBEEF; });
    expect_field<SysData>({"led_cal[3].curve", 42, {9}},
                          [](SysData& s) { s.led_cal[3].curve = 9; });
    expect_field<SysData>({"made[0]", 140, {0xFF}}, [](SysData& s) { s.made[0] = '\xFF'; });
    expect_field<UsageData>({"sys_usage", 4, {0x01, 0x00, 0x01, 0x00}},
                            [](UsageData& d) { d.sys_usage = 0x00010001; });
    expect_field<UsageData>({"led_usage[19]", 84, {0x04, 0x03, 0x02, 0x01}},
                            [](UsageData& d) { d.led_usage[19] = 0x01020304; });
}

TEST(StoredRecordLayout, RecordBytesViewTheMirrorInPlace) {
    UsrData u = default_Usr_Data();
    auto bytes = record_bytes(u);
    // An assertion rather than an expectation, because the writes to bytes 1092 and 1093 rely on
    // this size.
    ASSERT_EQ(bytes.size(), 1100u);
    // What an SPI read puts into the mirror is what the fields then show.
    bytes[1092] = 0x40;
    bytes[1093] = 0x01;
    EXPECT_EQ(u.cx_ports, 0x0140);
    // The const overload must view the record's own storage too, not a copy.
    EXPECT_EQ(static_cast<const void*>(record_bytes(std::as_const(u)).data()),
              static_cast<const void*>(&u));
}

} // namespace
