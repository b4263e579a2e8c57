/*
 * EEPROM images become JSON and JSON becomes images by walking tables of field names, offsets and
 * kinds, so both directions follow one description. decode_eeprom picks the layout by image size,
 * decodes the fields and adds the layout name, the valid markers and the leftover bytes.
 * encode_eeprom picks the layout by name, starts from an image full of 0xFF, puts the leftover
 * bytes in and then writes the fields over them. Records nest: the value functions call back into
 * the field walkers with the record's own table and start address. Input that does not fit raises
 * StoredJsonError.
 */
#include "eeprom_tool/stored_json.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>

#include "c7k_stored_layout.hpp"
#include "controller_ns.hpp" // controller5x's, before its own headers
#include "nv_image.hpp"

namespace sim {

using nlohmann::json;

namespace {

// ------------------------------------------------------------ field tables

enum class Kind : std::uint8_t {
    u8,
    u16,
    u32,
    f32,    // a number, or "0x........" for the bits of a NaN or infinity
    letter, // one byte as a one-character string
    text,   // `size` bytes as a string; the trailing zeros are its padding
    bytes,  // `size` bytes as hex
    record, // the fields of `record`, `size` bytes
};

// One row of a layout table. The offset counts from the start of the enclosing record, not of the
// chip. An array needs a stride of at least the element's width, since element i is read and
// written at offset + i * stride and a stride of 0 would put all elements on the same bytes.
struct Field {
    const char* name;
    std::size_t offset;
    Kind kind;
    std::size_t size = 0;  // text, bytes, record
    std::size_t count = 0; // 0: one value; n: an array of n, `stride` apart
    std::size_t stride = 0;
    std::span<const Field> record = {};
};

// Bytes one element takes on the chip. A text, bytes or record row has to give its size: left at
// 0, the field would hold nothing and mark_covered would claim no bytes for it.
constexpr std::size_t width(const Field& f) {
    switch (f.kind) {
    case Kind::u8:
    case Kind::letter: return 1;
    case Kind::u16: return 2;
    case Kind::u32:
    case Kind::f32: return 4;
    default: return f.size;
    }
}

namespace k7 = controller7k;
namespace n5 = controller5x::nv;

// Offsets come from the controller's own structs, so a member that moves there moves here as well.
// A new member still needs a row of its own.
#define QV_AT(Record, member) offsetof(k7::Record, member)

// Reserved bytes have a row too. mark_covered claims the whole record, so a byte without a row
// would show up neither as a field nor under "other", and encoding the printed document would lose
// it.
constexpr Field kLedRecordFields[] = {
    {"level", QV_AT(LedRecord, level), Kind::f32},
    {"led_flags", QV_AT(LedRecord, led_flags), Kind::u8},
    {"label", QV_AT(LedRecord, label), Kind::text, k7::kLabelLength},
    {"reserved", QV_AT(LedRecord, reserved), Kind::bytes, sizeof(k7::LedRecord::reserved)},
};

constexpr Field kLedCalFields[] = {
    {"motor_pos", QV_AT(LedCal, motor_pos), Kind::u16},
    {"chan", QV_AT(LedCal, chan), Kind::u8},
    {"amps", QV_AT(LedCal, amps), Kind::u8},
    {"curve", QV_AT(LedCal, curve), Kind::u8},
    {"reserved", QV_AT(LedCal, reserved), Kind::u8},
};

// The channel rows reuse the table of the user record's led array, so a change to kLedRecordFields
// shows in both places.
constexpr Field kPresetFields[] = {
    {"led_of_chan", QV_AT(PresetRecord, led_of_chan), Kind::u8, 0, k7::kLedChannels, 1},
    {"channel", QV_AT(PresetRecord, channel), Kind::record, sizeof(k7::LedRecord), k7::kChannels,
     sizeof(k7::LedRecord), kLedRecordFields},
    {"backlight", QV_AT(PresetRecord, backlight), Kind::u8},
    {"contrast", QV_AT(PresetRecord, contrast), Kind::u8},
    {"pod_spare", QV_AT(PresetRecord, pod_spare), Kind::u8},
    {"reserved", QV_AT(PresetRecord, reserved), Kind::u8},
};

constexpr Field kSysFields[] = {
    {"valid", QV_AT(SysData, valid), Kind::u8},
    {"model", QV_AT(SysData, model), Kind::letter},
    {"unlocked", QV_AT(SysData, unlocked), Kind::u8},
    {"reserved", QV_AT(SysData, reserved), Kind::u8},
    {"serial", QV_AT(SysData, serial), Kind::text, k7::kSerialLength},
    {"led_cal", QV_AT(SysData, led_cal), Kind::record, sizeof(k7::LedCal), k7::kLedRecords,
     sizeof(k7::LedCal), kLedCalFields},
    {"made", QV_AT(SysData, made), Kind::text, k7::kMadeLength},
};

// Scalar arrays give their element width as the stride, 1 for u8 and 2 for the u16 rest_pos, while
// record arrays step by sizeof the struct.
constexpr Field kUsrFields[] = {
    {"valid", QV_AT(UsrData, valid), Kind::u8},
    {"led_of_chan", QV_AT(UsrData, led_of_chan), Kind::u8, 0, k7::kChannels, 1},
    {"backlight", QV_AT(UsrData, backlight), Kind::u8},
    {"contrast", QV_AT(UsrData, contrast), Kind::u8},
    {"pod_spare", QV_AT(UsrData, pod_spare), Kind::u8},
    {"rest_pos", QV_AT(UsrData, rest_pos), Kind::u16, 0, k7::kLedChannels, 2},
    {"led", QV_AT(UsrData, led), Kind::record, sizeof(k7::LedRecord), k7::kLedRecords,
     sizeof(k7::LedRecord), kLedRecordFields},
    {"preset", QV_AT(UsrData, preset), Kind::record, sizeof(k7::PresetRecord), k7::kPresets,
     sizeof(k7::PresetRecord), kPresetFields},
    {"cx_ports", QV_AT(UsrData, cx_ports), Kind::u16},
    {"css_ports", QV_AT(UsrData, css_ports), Kind::u16},
    {"options", QV_AT(UsrData, options), Kind::u32},
};

// Both valid and end_marker are plain fields here, so a document can set either freely; markers
// looks at the two together when it reports on this record.
constexpr Field kUsageFields[] = {
    {"valid", QV_AT(UsageData, valid), Kind::u8},
    {"reserved", QV_AT(UsageData, reserved), Kind::bytes, sizeof(k7::UsageData::reserved)},
    {"sys_usage", QV_AT(UsageData, sys_usage), Kind::u32},
    {"led_usage", QV_AT(UsageData, led_usage), Kind::u32, 0, k7::kLedRecords, 4},
    {"end_marker", QV_AT(UsageData, end_marker), Kind::u32},
};

#undef QV_AT

// The records on the chip, each at the start of its first page.
constexpr Field kController7k[] = {
    {"usage", k7::page_address(k7::kUsagePage), Kind::record, sizeof(k7::UsageData), 0, 0,
     kUsageFields},
    {"user", k7::page_address(k7::kUsrFirstPage), Kind::record, sizeof(k7::UsrData), 0, 0,
     kUsrFields},
    {"system", k7::page_address(k7::kSysPage), Kind::record, sizeof(k7::SysData), 0, 0, kSysFields},
};

// One channel's system bytes: its current, its own byte, its label.
constexpr Field kChannel5x[] = {
    {"current", 0, Kind::u8},
    {"chan_byte", n5::kChanByte, Kind::u8},
};

// This image has no struct behind it, so the offsets are named constants. A channel record spans
// only its two leading bytes, and its label is a separate row because the label's length is looked
// up per channel in kLabelField.
constexpr Field kController5x[] = {
    {"backlight", n5::kBacklight, Kind::u8},
    {"contrast", n5::kContrast, Kind::u8},
    {"selected", n5::kSelected, Kind::u8},
    {"intensity", n5::kIntensity, Kind::u8, 0, 3, 1},
    {"cx_ports", n5::kCxPorts, Kind::u8},
    {"css_ports", n5::kCssPorts, Kind::u8},
    {"wiper_max", n5::kWiperMax, Kind::u8, 0, 3, 1},
    {"usage", n5::kUsage, Kind::u32, 0, 4, 4},
    {"options", n5::kOptions, Kind::bytes, 4},
    {"usr_version", n5::kUsrVersion, Kind::u8},
    {"channel_a", n5::kChannel[0], Kind::record, 2, 0, 0, kChannel5x},
    {"label_a", n5::kChannel[0] + n5::kLabel, Kind::text, n5::kLabelField[0]},
    {"channel_b", n5::kChannel[1], Kind::record, 2, 0, 0, kChannel5x},
    {"label_b", n5::kChannel[1] + n5::kLabel, Kind::text, n5::kLabelField[1]},
    {"channel_c", n5::kChannel[2], Kind::record, 2, 0, 0, kChannel5x},
    {"label_c", n5::kChannel[2] + n5::kLabel, Kind::text, n5::kLabelField[2]},
    {"fourth_label", n5::kFourthLabel, Kind::text, 7},
    {"sys_version", n5::kSysVersion, Kind::u8},
    {"serial", n5::kSerial, Kind::text, n5::kSerialLength},
    {"model", n5::kModel, Kind::letter},
    {"extended", n5::kExtended, Kind::u8},
    {"made", n5::kMade, Kind::text, n5::kMadeLength},
};

// Decoding finds a layout by size and encoding finds it by name, so both have to be unique in
// kLayouts.
struct Layout {
    const char* name;
    std::size_t size;
    std::span<const Field> fields;
};

constexpr Layout kLayouts[] = {
    {"controller7k", k7::kEepromBytes, kController7k},
    {"controller5x", n5::kSize, kController5x},
};

// ------------------------------------------------------------ values

// A byte is a character U+0000 to U+00FF, written in UTF-8.
std::string bytes_to_text(const std::uint8_t* p, std::size_t n) {
    while (n > 0 && p[n - 1] == 0) --n;
    // Only trailing zeros were trimmed above, so a zero inside the text is kept. A byte from 0x80
    // up takes two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. The result is
    // therefore valid UTF-8 whatever the chip holds, which the JSON library requires when it
    // prints.
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] < 0x80) {
            s += static_cast<char>(p[i]);
        } else {
            s += static_cast<char>(0xC0 | (p[i] >> 6));
            s += static_cast<char>(0x80 | (p[i] & 0x3F));
        }
    }
    return s;
}

// The inverse of bytes_to_text, except that trimmed zeros are left to the caller. Lead bytes 0xC2
// and 0xC3 are the ones that encode U+0080 to U+00FF: 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9. A
// euro sign starts with 0xE2 and is refused, as is a lead byte at the end of the string.
std::vector<std::uint8_t> text_to_bytes(const std::string& s, const std::string& where) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size() &&
                   (static_cast<std::uint8_t>(s[i + 1]) & 0xC0) == 0x80) {
            out.push_back(static_cast<std::uint8_t>(((c & 0x03) << 6) |
                                                    (static_cast<std::uint8_t>(s[++i]) & 0x3F)));
        } else {
            throw StoredJsonError(where + ": characters must be U+0000 to U+00FF, one per byte");
        }
    }
    return out;
}

std::string hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// Digits of either case are accepted, though hex writes lower case. "a5" gives 10 << 4 | 5 = 165,
// and an empty string gives no bytes. The even length is checked first because the loop reads
// digits in pairs.
std::vector<std::uint8_t> unhex(const std::string& s, const std::string& where) {
    auto nibble = [&](char c) -> unsigned {
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
        throw StoredJsonError(where + ": not a hex string");
    };
    if (s.size() % 2 != 0) throw StoredJsonError(where + ": a hex string has two digits a byte");
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < s.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(s[i]) << 4 | nibble(s[i + 1])));
    return out;
}

// Reads n bytes, at most 4, with the lowest byte first, whatever the byte order of the host: 0x34
// 0x12 gives 0x1234.
std::uint32_t load(const std::uint8_t* p, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}

// Writes the lowest byte first, as load reads it. Bits above n bytes are cut off silently, so
// encode_value checks the range before it calls this.
void store(std::uint8_t* p, std::size_t n, std::uint32_t v) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

json decode_fields(std::span<const Field> fields, const std::uint8_t* base);

json decode_value(const Field& f, const std::uint8_t* p) {
    switch (f.kind) {
    case Kind::u8:
    case Kind::u16:
    case Kind::u32: return load(p, width(f));
    case Kind::f32: {
        const std::uint32_t bits = load(p, 4);
        const float v = std::bit_cast<float>(bits);
        // Widening a float to double is exact, so the printed number converts back to the same
        // bits. JSON has no form for NaN or infinity, so these go out as their bit pattern,
        // highest digit first: a NaN may print as 0x7fc00000.
        if (std::isfinite(v)) return static_cast<double>(v);
        char b[16];
        std::snprintf(b, sizeof b, "0x%08x", bits);
        return b;
    }
    // bytes_to_text would trim a zero byte to an empty string, which encoding refuses for a
    // letter, so zero is given as a string holding one NUL character.
    case Kind::letter: return *p == 0 ? std::string(1, '\0') : bytes_to_text(p, 1);
    case Kind::text: return bytes_to_text(p, f.size);
    case Kind::bytes: return hex(p, f.size);
    case Kind::record: return decode_fields(f.record, p);
    }
    return nullptr;
}

// Walks one table over the bytes at base and calls itself through decode_value for nested records.
// The caller must make sure that base has room for the fields in the table, as no bounds are
// checked here.
json decode_fields(std::span<const Field> fields, const std::uint8_t* base) {
    json out = json::object();
    for (const Field& f : fields) {
        if (f.count == 0) {
            out[f.name] = decode_value(f, base + f.offset);
            continue;
        }
        json a = json::array();
        for (std::size_t i = 0; i < f.count; ++i)
            a.push_back(decode_value(f, base + f.offset + i * f.stride));
        out[f.name] = std::move(a);
    }
    return out;
}

void encode_fields(std::span<const Field> fields, const json& j, std::uint8_t* base,
                   const std::string& where);

void encode_value(const Field& f, const json& v, std::uint8_t* p, const std::string& where) {
    switch (f.kind) {
    case Kind::u8:
    case Kind::u16:
    case Kind::u32: {
        // The largest value for the width: (1 << 8) - 1 = 255 for u8. The shift is done in 64 bits
        // because 1 << 32, needed for u32, does not fit in 32.
        const std::uint64_t top = (std::uint64_t{1} << (8 * width(f))) - 1;
        // The library keeps whole numbers as signed or unsigned, and both pass as long as they are
        // not negative. A value such as 1.0 is a floating-point number to it and is refused.
        if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
            throw StoredJsonError(where + ": a whole number from 0 to " + std::to_string(top));
        if (v.get<std::uint64_t>() > top)
            throw StoredJsonError(where + ": at most " + std::to_string(top));
        store(p, width(f), static_cast<std::uint32_t>(v.get<std::uint64_t>()));
        return;
    }
    case Kind::f32: {
        std::uint32_t bits = 0;
        if (v.is_number()) {
            bits = std::bit_cast<std::uint32_t>(static_cast<float>(v.get<double>()));
        } else if (v.is_string() && v.get<std::string>().starts_with("0x") &&
                   v.get<std::string>().size() == 10) {
            // unhex gives the digits in reading order, so the first byte is the highest:
            // "0x7fc00000" becomes the value 0x7FC00000, which store then writes as 00 00 C0 7F.
            const auto b = unhex(v.get<std::string>().substr(2), where);
            bits = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                   static_cast<std::uint32_t>(b[2]) << 8 | b[3];
        } else {
            throw StoredJsonError(where + ": a number, or \"0x\" and the float's 8 hex digits");
        }
        store(p, 4, bits);
        return;
    }
    case Kind::letter:
    case Kind::text: {
        if (!v.is_string()) throw StoredJsonError(where + ": a string");
        const auto b = text_to_bytes(v.get<std::string>(), where);
        const std::size_t room = f.kind == Kind::letter ? 1 : f.size;
        // The limit applies to chip bytes after conversion, so an accented letter that takes two
        // bytes in UTF-8 counts once. A letter must be exactly one character, while a text may be
        // empty.
        if (b.size() > room || (f.kind == Kind::letter && b.size() != 1))
            throw StoredJsonError(where + ": " +
                                  (f.kind == Kind::letter
                                       ? std::string("one character")
                                       : "at most " + std::to_string(room) + " characters"));
        // The field is zeroed first because the image starts out as 0xFF: "AB" in a field of 4
        // becomes 41 42 00 00. An empty text therefore stores zeros, whereas a text left out of
        // the document stays blank.
        std::memset(p, 0, room);
        std::memcpy(p, b.data(), b.size());
        return;
    }
    case Kind::bytes: {
        if (!v.is_string()) throw StoredJsonError(where + ": a hex string");
        const auto b = unhex(v.get<std::string>(), where);
        // Raw bytes have no padding rule, so a length other than the field's is refused rather
        // than filled up.
        if (b.size() != f.size)
            throw StoredJsonError(where + ": " + std::to_string(f.size) + " bytes of hex");
        std::memcpy(p, b.data(), b.size());
        return;
    }
    case Kind::record: encode_fields(f.record, v, p, where); return;
    }
}

void encode_fields(std::span<const Field> fields, const json& j, std::uint8_t* base,
                   const std::string& where) {
    // The path in where grows on the way down, so an error deep inside reads like
    // controller7k.user.led[3].level.
    if (!j.is_object()) throw StoredJsonError(where + ": an object");
    // Names are checked before anything in this object is written. Without this pass a misspelt
    // field would simply be skipped and leave its bytes blank.
    for (const auto& [name, v] : j.items()) {
        const Field* field = nullptr;
        for (const Field& f : fields)
            if (name == f.name) field = &f;
        if (field == nullptr) throw StoredJsonError(where + "." + name + ": no such field");
    }
    for (const Field& f : fields) {
        const auto it = j.find(f.name);
        // A missing field keeps what base already holds: 0xFF, or bytes that "other" put there.
        if (it == j.end()) continue;
        const std::string at = where + "." + f.name;
        if (f.count == 0) {
            encode_value(f, *it, base + f.offset, at);
            continue;
        }
        // An array must be complete, since a shorter one would not say which elements it means to
        // leave out.
        if (!it->is_array() || it->size() != f.count)
            throw StoredJsonError(at + ": an array of " + std::to_string(f.count));
        for (std::size_t i = 0; i < f.count; ++i)
            encode_value(f, (*it)[i], base + f.offset + i * f.stride,
                         at + "[" + std::to_string(i) + "]");
    }
}

// ------------------------------------------------------------ bytes outside the records

void mark_covered(std::span<const Field> fields, std::size_t base, std::vector<bool>& covered) {
    // A single value has count 0 and still takes one pass. Nested tables are not entered: a record
    // claims its full width, including bytes that no row of its own table names.
    for (const Field& f : fields) {
        const std::size_t n = f.count == 0 ? 1 : f.count;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = base + f.offset + i * f.stride;
            for (std::size_t b = 0; b < width(f); ++b) covered[at + b] = true;
        }
    }
}

// Runs of bytes no record holds and that are not blank, as {address: hex}.
json other_bytes(const Layout& layout, const std::vector<std::uint8_t>& image) {
    // The image must be at least layout.size bytes long; decode_eeprom passes one of exactly that
    // size.
    std::vector<bool> covered(layout.size, false);
    mark_covered(layout.fields, 0, covered);
    json out = json::object();
    std::size_t i = 0;
    while (i < layout.size) {
        if (covered[i] || image[i] == 0xFF) {
            ++i;
            continue;
        }
        // A run ends at a blank byte as well as at a record, so uncovered bytes 12 34 FF 56 at
        // address 500 give "500": "1234" and "503": "56". The FF needs no entry because encoding
        // starts from a blank image.
        const std::size_t start = i;
        while (i < layout.size && !covered[i] && image[i] != 0xFF) ++i;
        out[std::to_string(start)] = hex(image.data() + start, i - start);
    }
    return out;
}

void put_other_bytes(const Layout& layout, const json& other, std::vector<std::uint8_t>& image) {
    if (!other.is_object()) throw StoredJsonError("other: an object of address: hex");
    for (const auto& [address, v] : other.items()) {
        std::size_t at = 0;
        try {
            std::size_t used = 0;
            at = std::stoul(address, &used);
            // stoul stops at the first character that is not a digit, so "12x" would pass as 12 if
            // the count of characters used were not compared. The exception thrown here is caught
            // just below and gets the same message as an address without digits.
            if (used != address.size()) throw std::invalid_argument(address);
        } catch (const std::exception&) {
            throw StoredJsonError("other." + address + ": addresses are decimal byte numbers");
        }
        if (!v.is_string()) throw StoredJsonError("other." + address + ": a hex string");
        const auto b = unhex(v.get<std::string>(), "other." + address);
        // at is compared first so that the subtraction cannot wrap below zero. On the 128-byte
        // chip, two bytes at 126 fit and three do not.
        if (at > layout.size || b.size() > layout.size - at)
            throw StoredJsonError("other." + address + ": runs past the end of the chip");
        std::memcpy(image.data() + at, b.data(), b.size());
    }
}

const Layout& layout_named(const std::string& name) {
    for (const Layout& l : kLayouts)
        if (name == l.name) return l;
    throw StoredJsonError("layout must be \"controller7k\" or \"controller5x\"");
}

// What the controller makes of its records: the valid markers it checks.
json markers(const Layout& layout, const std::vector<std::uint8_t>& image) {
    // The size tells the two layouts apart, and this branch reads pages that lie far beyond a
    // 128-byte image.
    if (layout.size == k7::kEepromBytes) {
        auto valid_at = [&](std::int16_t page) {
            return image[k7::page_address(page)] == k7::kRecordValid;
        };
        // The usage record counts as valid only when its first byte and its end marker both match,
        // while the user and system records are judged by the first byte alone.
        return {{"usage",
                 valid_at(k7::kUsagePage) && load(image.data() + k7::page_address(k7::kUsagePage) +
                                                      offsetof(k7::UsageData, end_marker),
                                                  4) == k7::kUsageEndMarker},
                {"user", valid_at(k7::kUsrFirstPage)},
                {"system", valid_at(k7::kSysPage)}};
    }
    // This layout has no separate valid flag: a record counts as valid when its version byte
    // equals the expected value.
    return {{"user", image[n5::kUsrVersion] == n5::kUsrVersionValue},
            {"system", image[n5::kSysVersion] == n5::kSysVersionValue}};
}

} // namespace

// The three keys added after the fields share the top-level object with them, so a top-level field
// named layout, valid or other would be overwritten. An image whose size matches no layout throws.
json decode_eeprom(const std::vector<std::uint8_t>& image) {
    for (const Layout& l : kLayouts) {
        if (image.size() != l.size) continue;
        json out = decode_fields(l.fields, image.data());
        out["layout"] = l.name;
        out["valid"] = markers(l, image);
        out["other"] = other_bytes(l, image);
        return out;
    }
    throw StoredJsonError("an EEPROM image is 131072 bytes (controller7k) or 128 bytes "
                          "(controller5x), not " +
                          std::to_string(image.size()));
}

std::vector<std::uint8_t> encode_eeprom(const json& document) {
    if (!document.is_object()) throw StoredJsonError("the document must be a JSON object");
    const auto name = document.find("layout");
    if (name == document.end() || !name->is_string())
        throw StoredJsonError(
            "the document needs \"layout\": \"controller7k\" or \"controller5x\"");
    const Layout& layout = layout_named(name->get<std::string>());
    // 0xFF is the blank state, so a document holding nothing but a layout name yields an empty
    // chip.
    std::vector<std::uint8_t> image(layout.size, 0xFF);
    json records = document;
    records.erase("layout");
    records.erase("valid"); // what decoding reports; the markers themselves are fields
    if (records.contains("other")) {
        // The leftover bytes go in before the fields. An address inside a record is not refused,
        // and where a field of the document covers the same byte, the field wins. The key is then
        // erased, as encode_fields would reject it as unknown.
        put_other_bytes(layout, records["other"], image);
        records.erase("other");
    }
    encode_fields(layout.fields, records, image.data(), layout.name);
    return image;
}

} // namespace sim
