/*
 * Carries out the host's settings commands by changing bytes in the RAM image of the stored data
 * and scheduling the block that holds them. Where a value is also held live, as with a channel's
 * current, the live copy and its tables are updated in the same call. Commands on identity and
 * channel data check the lock first. Answers go to the asking port, the pod or both, depending on
 * the command.
 */
#include "host_settings.hpp"

#include <cstdio>
#include <cstring>

#include "controller5x.hpp"
#include "host_grammar/command_codes.hpp"

namespace controller5x {

namespace {
constexpr const char* kNotAvailable = "Command not available\n";
// Tenths of an ampere: set_LAM divides by ten, so 70 means 7.0 A.
constexpr std::uint8_t kMaxCurrentTenths = 70;
constexpr std::size_t kPodTextLength = 10;

struct PortLetter {
    char letter;
    std::uint8_t allow_bit;
};
// A letter outside this table makes set_port return without an answer.
constexpr PortLetter kPortLetters[] = {{'A', 1}, {'B', 2}, {'P', 4}, {'V', 8}};
} // namespace

// True means refused, with the answer already sent, so the caller just returns.
bool Settings::refuse_locked(Port port) {
    if (c_.nv.extended_allowed()) return false;
    velk::stream_tx_puts(port, kNotAvailable);
    return true;
}

// Options 0 to 3 are single bits of one byte. With 0b0101 stored, n = 1 and `on` set give 0b0111.
// A larger n is dropped silently.
void Settings::change_option(Port port, unsigned n, int on) {
    if (n > 3) return;
    std::uint8_t& bits = c_.nv.byte(nv::kOptions);
    bits = static_cast<std::uint8_t>(on ? (bits | (1u << n)) : (bits & ~(1u << n)));
    c_.nv.schedule(nv::kBlockOptions, 100);
    c_.reports.report_option(port, n);
}

// A value other than 0 or 1 changes nothing but still gets the answer line, so it works as a
// query.
void Settings::set_port(Port port, char letter, int value) {
    for (const PortLetter& p : kPortLetters) {
        if (p.letter != letter) continue;
        std::uint8_t& allow = c_.comms.Port_Allow;
        const bool was = (allow & p.allow_bit) != 0;
        if (value == 1) allow = static_cast<std::uint8_t>(allow | p.allow_bit);
        if (value == 0) allow = static_cast<std::uint8_t>(allow & ~p.allow_bit);
        const bool now = (allow & p.allow_bit) != 0;
        // The pod hears about its port only when the permission really changed.
        if (letter == 'P' && now != was)
            velk::stream_tx_puts(c_.pod(), now ? "PORT:P=ON\n" : "PORT:P=OFF\n");
        char line[16];
        std::snprintf(line, sizeof line, "PORT:%c=%s\n", letter, now ? "ON" : "OFF");
        velk::stream_tx_puts(port, line);
        return;
    }
}

// Only the sign of `delta` counts: each call moves the value by one and holds it within 0 to 100,
// and the present value is reported even at a limit.
void Settings::display_step(Port port, std::size_t offset, const char* fmt, int delta) {
    std::uint8_t& v = c_.nv.byte(offset);
    // "VBL100\n" is seven characters, so with its zero it fills the buffer exactly; a longer
    // format needs a larger one.
    char line[8];
    if (delta > 0) {
        if (v < 100) ++v;
        std::snprintf(line, sizeof line, fmt, v);
        velk::stream_tx_puts(port, line);
        velk::stream_tx_puts(c_.pod(), line);
    } else {
        if (v > 0) {
            --v;
            c_.nv.schedule(nv::kBlockDisplay);
        }
        std::snprintf(line, sizeof line, fmt, v);
        velk::stream_tx_puts(c_.pod(), line);
        // The pod has had the line already, so it is not sent twice when the pod itself asked.
        if (port != c_.pod()) velk::stream_tx_puts(port, line);
    }
}

// A value above 100 is dropped without an answer. The pod gets no echo of a value it set itself.
void Settings::display_set(Port port, std::size_t offset, const char* fmt, std::uint8_t v) {
    if (v > 100) return;
    c_.nv.byte(offset) = v;
    c_.nv.schedule(nv::kBlockDisplay);
    char line[8];
    std::snprintf(line, sizeof line, fmt, v);
    if (port != c_.pod()) velk::stream_tx_puts(port, line);
}

void Settings::inc_backlight(Port port) { display_step(port, nv::kBacklight, "VBL%03d\n", 1); }
void Settings::dec_backlight(Port port) { display_step(port, nv::kBacklight, "VBL%03d\n", -1); }
void Settings::set_backlight(Port port, std::uint8_t v) {
    display_set(port, nv::kBacklight, "VBL%03d\n", v);
}
void Settings::inc_contrast(Port port) { display_step(port, nv::kContrast, "VCN%03d\n", 1); }
void Settings::dec_contrast(Port port) { display_step(port, nv::kContrast, "VCN%03d\n", -1); }
void Settings::set_contrast(Port port, std::uint8_t v) {
    display_set(port, nv::kContrast, "VCN%03d\n", v);
}

void Settings::store(Port port, int code, const char* text) {
    namespace sc = store_code;
    if (code == sc::kMade || code == sc::kSerial) {
        if (refuse_locked(port)) return;
        const bool made = code == sc::kMade;
        const std::size_t at = made ? nv::kMade : nv::kSerial;
        const std::size_t length = made ? nv::kMadeLength : nv::kSerialLength;
        std::uint8_t* field = c_.nv.NV_Data + at;
        std::size_t n = 0;
        // The copy ends at the field length, a zero or a line end, and the rest is zero filled so
        // that no tail of a longer earlier text survives. A made text of full length has no zero
        // after it.
        for (; n < length && text[n] != '\0' && text[n] != '\r' && text[n] != '\n'; ++n)
            field[n] = static_cast<std::uint8_t>(text[n]);
        for (; n < length; ++n) field[n] = 0;
        if (!made) field[length - 1] = 0; // the serial text always ends inside its field
        c_.nv.schedule(made ? nv::kBlockMade : nv::kBlockSerial, 100);
        return;
    }
    // The pod's own texts go to the reports component, not to the stored image, so they need
    // neither the lock check nor a scheduled write.
    char* dest = code == sc::kPodFirmware   ? c_.reports.pod_firmware
                 : code == sc::kPodHardware ? c_.reports.pod_hardware
                                            : nullptr;
    if (dest == nullptr) return;
    std::size_t n = 0;
    for (; n < kPodTextLength && text[n] != '\0' && text[n] != '\r' && text[n] != '\n'; ++n)
        dest[n] = text[n];
    // n can reach ten here, so both destinations must hold eleven bytes.
    dest[n] = '\0';
}

// Sets a channel's current limit and optionally its label, in the stored image and the live record
// together. "35:BLUE" gives n = 35, thus 3.5 A, and the label BLUE. Without digits the current
// becomes zero.
void Settings::set_LAM(Port port, char letter, const char* text) {
    if (refuse_locked(port)) return;
    const int ch = variant::led_index(letter);
    if (ch < 0) return;
    unsigned n = 0;
    const char* p = text;
    // Digits stop being added once n exceeds 70, so a long number cannot overflow: "9999" stops at
    // 99 and is then cut to 70.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (n <= kMaxCurrentTenths) n = n * 10 + static_cast<unsigned>(*p - '0');
    if (n > kMaxCurrentTenths) n = kMaxCurrentTenths;
    const std::size_t base = nv::kChannel[ch];
    c_.nv.byte(base) = static_cast<std::uint8_t>(n);
    c_.nv.byte(base + nv::kChanByte) = 3;
    ChannelRecord& r = c_.drive.Channel_data[ch];
    r.amps = static_cast<float>(n) / 10.0f;
    // This points into the stored image, so without a ':' the old label stays and is the one
    // reported below.
    char* label = reinterpret_cast<char*>(c_.nv.NV_Data + base + nv::kLabel);
    if (*p == ':') {
        // At most six characters, and never more than the field holds with its zero.
        const std::size_t room = nv::kLabelField[ch] - 1;
        std::size_t k = 0;
        for (++p; k < 6 && k < room && p[k] != '\0' && p[k] != '\r' && p[k] != '\n'; ++k)
            label[k] = p[k];
        label[k] = '\0';
        std::memset(r.label, 0, sizeof r.label);
        std::memcpy(r.label, label, k);
    }
    // The table is computed from `amps`, so it must be rebuilt after the new value is in the
    // record.
    c_.drive.init_pwm_lookup(ch);
    c_.nv.sys_holdoff = 100;
    // Channel C has a block of its own, while A and B share one.
    c_.nv.schedule(ch == 2 ? nv::kBlockChannelC : nv::kBlockChannelsAB, 100);
    char line[32];
    std::snprintf(line, sizeof line, "XSETLAM:%c=%u:%.6s\n", letter, n, label);
    velk::stream_tx_puts(c_.pod(), line);
}

void Settings::set_model(Port, char letter) {
    if (!c_.nv.extended_allowed() || c_.HW_coding != 1) return;
    if (letter != 'C' && letter != 'W' && letter != 'B') return;
    c_.nv.byte(nv::kModel) = static_cast<std::uint8_t>(letter);
    c_.nv.schedule(nv::kBlockMade, 100);
}

// The image is initialised and all eight block bits are raised whether or not the lock is open; an
// open lock also zeroes both version bytes first. The caller's task is held for the one-second
// pause, and the data are put in use only after it.
void Settings::restore_factory_settings(Port port) {
    velk::stream_tx_puts(port, "Erasing ...\n");
    if (c_.nv.extended_allowed()) {
        erase_EEPROM = 1;
        c_.nv.byte(nv::kSysVersion) = 0;
        c_.nv.byte(nv::kUsrVersion) = 0;
        velk::stream_tx_puts(port, "(Everything!)\n");
    } else {
        velk::stream_tx_puts(port, kNotAvailable);
    }
    c_.nv.init_NV_data();
    c_.nv.spi_blocks_TX = 0xFF;
    c_.nv.sys_holdoff = 100;
    c_.kit.Pause_ms(1000);
    erase_EEPROM = 0;
    c_.copy_NV_to_use();
    velk::stream_tx_puts(port, "Restored\n");
}

// The answer follows a half-second pause, which holds the calling task.
void Settings::lock_Sys_data(Port port) {
    c_.nv.byte(nv::kExtended) = 0;
    c_.nv.schedule(nv::kBlockMade, 100);
    c_.kit.Pause_ms(500);
    velk::stream_tx_puts(port, "Locked!\n");
}

void Settings::reset(Port) { c_.reboot(0); }

} // namespace controller5x
