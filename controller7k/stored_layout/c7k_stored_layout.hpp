// The records controller7k keeps in its SPI EEPROM, byte for byte as they sit
// on the chip, with their factory defaults and the map from record bytes to
// EEPROM pages.
//
// The RAM mirrors have exactly the stored layout, so a page is read or
// written straight from its mirror. Every field sits at its natural
// alignment, which lets the structs stay unpacked: no padding appears (the
// size and offset checks below prove it) and the ARM core never meets an
// unaligned float or half-word.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>

namespace controller7k {

static_assert(std::endian::native == std::endian::little,
              "stored data are little-endian and mirrored in RAM as they are stored");
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "stored levels are IEEE-754 single precision");

// ---------------------------------------------------------------- geometry

constexpr std::size_t kEepromPageSize = 256;
constexpr std::size_t kEepromPages = 512;
constexpr std::size_t kEepromBytes = kEepromPageSize * kEepromPages;
static_assert(kEepromBytes == 131072);

constexpr std::int16_t kUsagePage = 0;
constexpr std::int16_t kSparePage = 1; // read at start-up into nothing, never written with data
constexpr std::int16_t kUsrFirstPage = 2;
constexpr std::int16_t kUsrLastPage = 6;
constexpr std::int16_t kSysPage = 511;
constexpr std::int16_t kNoPage = -1;

constexpr std::size_t kLedRecords = 20; // 4 positions x 4 positioners, then E to H
constexpr std::size_t kChannels = 8;    // A to H
constexpr std::size_t kLedChannels = 4; // A to D, each with a positioner
constexpr std::size_t kLedsPerChannel = 4;
constexpr std::size_t kPresets = 8;
constexpr std::size_t kLabelLength = 5; // zero padded, not terminated when full
constexpr std::size_t kSerialLength = 16;
constexpr std::size_t kMadeLength = 16;

constexpr std::uint8_t kRecordValid = 1;
constexpr std::uint32_t kUsageEndMarker = 0x12345678;

// Report-form preferences: each port takes exactly one form, so the two sets
// are complementary in their low byte.
constexpr std::uint16_t kDefaultCxPorts = 0x00D0;
constexpr std::uint16_t kDefaultCssPorts = 0x002F;
constexpr std::uint16_t kPortFormsComplement = 0x00FF;
constexpr std::uint32_t kDefaultOptions = 0x0000000E;

// The `unlocked` byte of a blank or erased chip; the unit opens itself on it.
constexpr std::uint8_t kUnlockedBlank = 0xFF;

// Bits of `led_flags`; bits 3 to 7 stay 0.
namespace led_flag {
constexpr std::uint8_t selected = 0x01;
constexpr std::uint8_t analogue = 0x02;
constexpr std::uint8_t ttl = 0x04;
constexpr std::uint8_t all = selected | analogue | ttl;
} // namespace led_flag

// ----------------------------------------------------------------- records

// One LED: its intensity, control modes and wavelength label. Record
// 4 x channel + position is that position on the positioner of channel A to
// D; records 16 to 19 belong to the Ext channels E to H.
struct LedRecord {
    float level; // percent
    std::uint8_t led_flags;
    char label[kLabelLength];
    std::uint8_t reserved[2];
};

// Factory calibration of one LED record.
struct LedCal {
    std::uint16_t motor_pos; // step position that brings the LED into the light path
    std::uint8_t chan;       // positioner carrying the LED
    std::uint8_t amps;       // current limit in tenths of an ampere, 0 to 90
    std::uint8_t curve;      // linearisation curve 0 to 9
    std::uint8_t reserved;
};

// A saved light-path set-up: which LED each positioner holds and a copy of
// the LED record each of the eight channels showed.
struct PresetRecord {
    std::uint8_t led_of_chan[kLedChannels]; // A to D
    LedRecord channel[kChannels];           // A to H: level, flags and label
    std::uint8_t backlight;
    std::uint8_t contrast;
    std::uint8_t pod_spare;
    std::uint8_t reserved;
};

// Factory settings (page 511).
struct SysData {
    std::uint8_t valid;
    std::uint8_t model;    // model letter
    std::uint8_t unlocked; // 0 locked, 1 open, 0xFF blank (opened at start-up)
    std::uint8_t reserved;
    char serial[kSerialLength]; // reports show at most 15 characters
    LedCal led_cal[kLedRecords];
    char made[kMadeLength]; // reported as "Unknown" when its first byte is 0xFF
};

// User settings (pages 2 to 6).
struct UsrData {
    std::uint8_t valid;
    std::uint8_t led_of_chan[kChannels]; // LED record in the light path of A to H
    std::uint8_t backlight;              // pod display, 0 to 100
    std::uint8_t contrast;               // pod display, 0 to 100
    std::uint8_t pod_spare;
    std::uint16_t rest_pos[kLedChannels]; // where each positioner last came to rest
    LedRecord led[kLedRecords];
    PresetRecord preset[kPresets]; // presets 1 to 8
    std::uint16_t cx_ports;        // port bits taking status as CX lines
    std::uint16_t css_ports;       // port bits taking status as CSS lines
    std::uint32_t options;         // option bits 0 to 3
};

// Hour counters (page 0), one count per Ticker second.
struct UsageData {
    std::uint8_t valid;
    std::uint8_t reserved[3];
    std::uint32_t sys_usage;
    std::uint32_t led_usage[kLedRecords];
    std::uint32_t end_marker;
};

// --------------------------------------------------------- layout checks

template <class T>
constexpr bool kPlainRecord = std::is_standard_layout_v<T>&& std::is_trivially_copyable_v<T>;
static_assert(kPlainRecord<LedRecord> && kPlainRecord<LedCal> && kPlainRecord<PresetRecord> &&
              kPlainRecord<SysData> && kPlainRecord<UsrData> && kPlainRecord<UsageData>);

static_assert(sizeof(LedRecord) == 12);
static_assert(offsetof(LedRecord, level) == 0);
static_assert(offsetof(LedRecord, led_flags) == 4);
static_assert(offsetof(LedRecord, label) == 5);
static_assert(offsetof(LedRecord, reserved) == 10);

static_assert(sizeof(LedCal) == 6);
static_assert(offsetof(LedCal, motor_pos) == 0);
static_assert(offsetof(LedCal, chan) == 2);
static_assert(offsetof(LedCal, amps) == 3);
static_assert(offsetof(LedCal, curve) == 4);
static_assert(offsetof(LedCal, reserved) == 5);

static_assert(sizeof(PresetRecord) == 104);
static_assert(offsetof(PresetRecord, led_of_chan) == 0);
static_assert(offsetof(PresetRecord, channel) == 4);
static_assert(offsetof(PresetRecord, backlight) == 100);
static_assert(offsetof(PresetRecord, contrast) == 101);
static_assert(offsetof(PresetRecord, pod_spare) == 102);
static_assert(offsetof(PresetRecord, reserved) == 103);

static_assert(sizeof(SysData) == 156);
static_assert(offsetof(SysData, valid) == 0);
static_assert(offsetof(SysData, model) == 1);
static_assert(offsetof(SysData, unlocked) == 2);
static_assert(offsetof(SysData, reserved) == 3);
static_assert(offsetof(SysData, serial) == 4);
static_assert(offsetof(SysData, led_cal) == 20);
static_assert(offsetof(SysData, made) == 140);

static_assert(sizeof(UsrData) == 1100);
static_assert(offsetof(UsrData, valid) == 0);
static_assert(offsetof(UsrData, led_of_chan) == 1);
static_assert(offsetof(UsrData, backlight) == 9);
static_assert(offsetof(UsrData, contrast) == 10);
static_assert(offsetof(UsrData, pod_spare) == 11);
static_assert(offsetof(UsrData, rest_pos) == 12);
static_assert(offsetof(UsrData, led) == 20);
static_assert(offsetof(UsrData, preset) == 260);
static_assert(offsetof(UsrData, cx_ports) == 1092);
static_assert(offsetof(UsrData, css_ports) == 1094);
static_assert(offsetof(UsrData, options) == 1096);

static_assert(sizeof(UsageData) == 92);
static_assert(offsetof(UsageData, valid) == 0);
static_assert(offsetof(UsageData, reserved) == 1);
static_assert(offsetof(UsageData, sys_usage) == 4);
static_assert(offsetof(UsageData, led_usage) == 8);
static_assert(offsetof(UsageData, end_marker) == 88);

// Each record must fit the pages the map gives it.
static_assert(sizeof(UsageData) <= kEepromPageSize);
static_assert(sizeof(SysData) <= kEepromPageSize);
static_assert(sizeof(UsrData) <= (kUsrLastPage - kUsrFirstPage + 1) * kEepromPageSize);
static_assert(sizeof(UsrData) > (kUsrLastPage - kUsrFirstPage) * kEepromPageSize);

// The bytes of a RAM mirror, as the SPI transfers move them.
template <class Record>
requires kPlainRecord<Record> std::span<std::uint8_t, sizeof(Record)> record_bytes(Record& r) {
    return std::span<std::uint8_t, sizeof(Record)>(reinterpret_cast<std::uint8_t*>(&r),
                                                   sizeof(Record));
}
template <class Record>
requires kPlainRecord<Record> std::span<const std::uint8_t, sizeof(Record)>
record_bytes(const Record& r) {
    return std::span<const std::uint8_t, sizeof(Record)>(reinterpret_cast<const std::uint8_t*>(&r),
                                                         sizeof(Record));
}

// ---------------------------------------------------------------- defaults

namespace detail {

constexpr char kDefaultLabels[kLedRecords][kLabelLength + 1] = {
    "365", "385", "405", "435", "460", "470", "490", "500", "525", "550",
    "580", "595", "635", "660", "740", "770", "ANA", "ANB", "ANC", "AND",
};

template <std::size_t N>
constexpr void copy_text(char (&field)[N], const char* text) {
    std::size_t i = 0;
    for (; i < N && text[i] != '\0'; ++i) field[i] = text[i];
    for (; i < N; ++i) field[i] = '\0';
}

} // namespace detail

constexpr float kDefaultLevel = 20.0f;
constexpr std::uint16_t kMotorPosNotSet = 15000;
constexpr std::uint16_t kRestPosUnknown = 0xFFFF;
constexpr std::uint8_t kDefaultBacklight = 5;
constexpr std::uint8_t kDefaultContrast = 40;

constexpr LedRecord default_led(std::size_t record) {
    LedRecord r{};
    r.level = kDefaultLevel;
    if (record < kLedRecords) detail::copy_text(r.label, detail::kDefaultLabels[record]);
    return r;
}

constexpr LedCal default_led_cal(std::size_t record) {
    LedCal c{};
    if (record < kLedChannels * kLedsPerChannel) {
        c.motor_pos = kMotorPosNotSet;
        c.chan = static_cast<std::uint8_t>(record / kLedsPerChannel);
        c.amps = record == 0 ? 28 : 40;
        c.curve = 3;
    }
    return c; // the Ext records carry no calibration
}

// Preset n (1 to 8). Presets 1 to 4 put position n - 1 of every positioner in
// the light path with those LEDs selected; 5 to 8 repeat them unselected and
// mark themselves with pod_spare 1.
constexpr PresetRecord default_preset(std::size_t n) {
    PresetRecord p{};
    if (n < 1 || n > kPresets) return p;
    const std::size_t position = (n - 1) % kLedsPerChannel;
    const bool selected = n <= kLedsPerChannel;
    for (std::size_t ch = 0; ch < kLedChannels; ++ch) {
        const std::size_t record = ch * kLedsPerChannel + position;
        p.led_of_chan[ch] = static_cast<std::uint8_t>(record);
        p.channel[ch] = default_led(record);
        p.channel[ch].led_flags = selected ? led_flag::selected : 0;
    }
    for (std::size_t ext = 0; ext < kChannels - kLedChannels; ++ext)
        p.channel[kLedChannels + ext] = default_led(kLedChannels * kLedsPerChannel + ext);
    p.backlight = kDefaultBacklight;
    p.contrast = kDefaultContrast;
    p.pod_spare = selected ? 0 : 1;
    return p;
}

constexpr SysData default_Sys_Data() {
    SysData s{};
    s.valid = kRecordValid;
    s.model = 'T';
    s.unlocked = kUnlockedBlank;
    s.reserved = 0xFF;
    detail::copy_text(s.serial, "        ");
    for (std::size_t r = 0; r < kLedRecords; ++r) s.led_cal[r] = default_led_cal(r);
    detail::copy_text(s.made, "Unknown");
    return s;
}

constexpr UsrData default_Usr_Data() {
    UsrData u{};
    u.valid = kRecordValid;
    constexpr std::uint8_t led_of_chan[kChannels] = {0, 4, 8, 12, 16, 17, 18, 19};
    for (std::size_t ch = 0; ch < kChannels; ++ch) u.led_of_chan[ch] = led_of_chan[ch];
    u.backlight = kDefaultBacklight;
    u.contrast = kDefaultContrast;
    u.pod_spare = 0;
    for (auto& pos : u.rest_pos) pos = kRestPosUnknown;
    for (std::size_t r = 0; r < kLedRecords; ++r) u.led[r] = default_led(r);
    for (std::size_t n = 1; n <= kPresets; ++n) u.preset[n - 1] = default_preset(n);
    u.cx_ports = kDefaultCxPorts;
    u.css_ports = kDefaultCssPorts;
    u.options = kDefaultOptions;
    return u;
}

constexpr UsageData default_Usage_Data() {
    UsageData d{};
    d.valid = kRecordValid;
    d.end_marker = kUsageEndMarker;
    return d;
}

// ---------------------------------------------------------------- page map

// The pages a byte range of a record lives in; empty when `first` > `last`.
struct PageSpan {
    std::int16_t first = 0;
    std::int16_t last = kNoPage;
    constexpr bool empty() const { return first > last; }
    constexpr bool contains(std::int16_t page) const { return page >= first && page <= last; }
    constexpr bool operator==(const PageSpan&) const = default;
};

constexpr PageSpan kNoPages{};

// Page of a byte of the user record (offsets past the record continue the count).
constexpr std::int16_t usr_page_of(std::size_t offset) {
    return static_cast<std::int16_t>(offset / kEepromPageSize + kUsrFirstPage);
}

// Pages a change to bytes `first` to `last` (inclusive offsets into the
// record) must rewrite. A range counts as inside a record when it starts in
// it and its last byte lies at most one past its end; anything else marks
// nothing.
constexpr PageSpan usr_pages(std::size_t first, std::size_t last) {
    if (first > last || last > sizeof(UsrData)) return kNoPages;
    return {usr_page_of(first), usr_page_of(last)};
}
constexpr PageSpan usage_pages(std::size_t first, std::size_t last) {
    if (first > last || last > sizeof(UsageData)) return kNoPages;
    return {kUsagePage, kUsagePage};
}
constexpr PageSpan sys_pages(std::size_t first, std::size_t last) {
    if (first > last || last > sizeof(SysData)) return kNoPages;
    return {kSysPage, kSysPage};
}

namespace detail {
// Byte offsets of [first, last] inside `record`, or nothing when the range
// starts outside it.
template <class Record>
inline bool offsets_in(const Record& record, const void* first, const void* last, std::size_t& a,
                       std::size_t& b) {
    const auto base = reinterpret_cast<std::uintptr_t>(&record);
    const auto f = reinterpret_cast<std::uintptr_t>(first);
    const auto l = reinterpret_cast<std::uintptr_t>(last);
    if (f < base || l < base) return false;
    a = f - base;
    b = l - base;
    return true;
}
} // namespace detail

// The same rule for a range given by the addresses of its first and last
// bytes inside a RAM mirror, the way the command actions name fields.
inline PageSpan pages_touched(const UsrData& record, const void* first, const void* last) {
    std::size_t a = 0, b = 0;
    return detail::offsets_in(record, first, last, a, b) ? usr_pages(a, b) : kNoPages;
}
inline PageSpan pages_touched(const UsageData& record, const void* first, const void* last) {
    std::size_t a = 0, b = 0;
    return detail::offsets_in(record, first, last, a, b) ? usage_pages(a, b) : kNoPages;
}
inline PageSpan pages_touched(const SysData& record, const void* first, const void* last) {
    std::size_t a = 0, b = 0;
    return detail::offsets_in(record, first, last, a, b) ? sys_pages(a, b) : kNoPages;
}

// The part of the user record a user page carries: page 6 holds only the
// last 76 bytes; the rest of that page holds no data.
struct ByteSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
    constexpr bool operator==(const ByteSpan&) const = default;
};

constexpr ByteSpan usr_page_bytes(std::int16_t page) {
    if (page < kUsrFirstPage || page > kUsrLastPage) return {};
    const std::size_t offset = static_cast<std::size_t>(page - kUsrFirstPage) * kEepromPageSize;
    const std::size_t rest = sizeof(UsrData) - offset;
    return {offset, rest < kEepromPageSize ? rest : kEepromPageSize};
}

// Byte address on the chip of the start of a page.
constexpr std::uint32_t page_address(std::int16_t page) {
    return static_cast<std::uint32_t>(page) * kEepromPageSize;
}

// ------------------------------------------------------ channels and motors

// A to H are 0 to 7, S (all selected) 8, T (the TTL output) 9; any other
// byte is taken as channel A.
constexpr std::uint8_t chan_to_idx(char letter) {
    if (letter >= 'A' && letter <= 'H') return static_cast<std::uint8_t>(letter - 'A');
    if (letter == 'S') return 8;
    if (letter == 'T') return 9;
    return 0;
}

constexpr char idx_to_chan(int idx) {
    if (idx >= 0 && idx <= 7) return static_cast<char>('A' + idx);
    if (idx == 8) return 'S';
    if (idx == 9) return 'T';
    return '?';
}

// Only A to D have positioners; anything else falls back to the first.
constexpr std::uint8_t chan_to_motor(int chan) {
    return chan >= 0 && chan < static_cast<int>(kLedChannels) ? static_cast<std::uint8_t>(chan) : 0;
}

constexpr std::uint8_t motor_to_chan(int motor) {
    return motor >= 0 && motor < static_cast<int>(kLedChannels) ? static_cast<std::uint8_t>(motor)
                                                                : 0;
}

} // namespace controller7k
