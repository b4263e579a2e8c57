/*
 * Applies switching, selection, level and control commands to the channels and takes in the
 * readings and state changes their modules send back. Run-time state sits in Channel_data, while
 * selection, level and control flags sit in the stored LED records that chan_led finds. Entry
 * points that take a letter turn it into an index and share the small flag setters. State is
 * written before the report that tells of it goes out, and Global_OnOff carries the last group
 * switch over to later selections.
 */
#include "channels/channels.hpp"
#include "controller7k/variant/controller_ns.hpp"

#include <cstddef>

#include "host_replies/report_forms.hpp"
#include "ports/ports.hpp"
#include "reports/reports.hpp"
#include "stored_data/nv_store.hpp"
#include "variant.hpp"
#include "velk/text.hpp"

namespace QV_CONTROLLER_NS {

namespace {

constexpr bool is_chan_letter(char letter) { return Variant::is_chan_letter(letter); }
constexpr bool is_led_chan_letter(char letter) { return Variant::is_led_chan_letter(letter); }
constexpr int kChannelCount = Variant::kChannelCount;
constexpr int kLedChannelCount = Variant::kLedChannelCount;

// Decimal text as atoi reads it (leading white space, a sign, digits),
// wrapping instead of overflowing; callers narrow the result to their width.
constexpr velk::Decimal atoi_number(const char* text) {
    return velk::read_signed_decimal<velk::Overflow::wrap32>(text);
}

// The fan thresholds of the supply and sink temperatures: hot from 501, cool
// again below 400, unchanged in between.
constexpr std::uint16_t kHotFrom = 501;
constexpr std::uint16_t kCoolBelow = 400;
// The LED temperature of a dark channel: the fan may stop at 299 or less and
// keeps its demand up to 320.
constexpr std::uint16_t kLamCoolAtMost = 299;
constexpr std::uint16_t kLamHoldBelow = 321;

} // namespace

// The lookup has two steps: led_of_chan gives a record number, and that number picks the record.
// Level and selection therefore belong to the LED rather than the channel, and two channels
// holding the same number would share one record. Even a valid index can give null, so callers
// have to test the result.
LedRecord* Channels::chan_led(int idx) {
    if (idx < 0 || idx >= static_cast<int>(kChannels)) return nullptr;
    const std::uint8_t r = c_.nv.Usr_Data.led_of_chan[idx];
    return r < kLedRecords ? &c_.nv.Usr_Data.led[r] : nullptr;
}

const LedRecord* Channels::chan_led(int idx) const {
    if (idx < 0 || idx >= static_cast<int>(kChannels)) return nullptr;
    const std::uint8_t r = c_.nv.Usr_Data.led_of_chan[idx];
    return r < kLedRecords ? &c_.nv.Usr_Data.led[r] : nullptr;
}

bool Channels::option_set(std::uint32_t bit) const { return (c_.nv.Usr_Data.options & bit) != 0; }

// An index outside the channel records is ignored, so callers need no range check of their own
// before setting a flag.
void Channels::set_flag(int idx, std::uint8_t flag, bool on) {
    if (idx < 0 || idx >= static_cast<int>(kChannels)) return;
    std::uint8_t& f = Channel_data[idx].flags;
    f = on ? static_cast<std::uint8_t>(f | flag) : static_cast<std::uint8_t>(f & ~flag);
}

// Changes the copy in Usr_Data and requests no write to the store, unlike set_preference. Without
// an LED in the light path the change is dropped silently.
void Channels::set_led_flag(int idx, std::uint8_t flag, bool on) {
    LedRecord* led = chan_led(idx);
    if (led == nullptr) return;
    led->led_flags = on ? static_cast<std::uint8_t>(led->led_flags | flag)
                        : static_cast<std::uint8_t>(led->led_flags & ~flag);
}

void Channels::set_TTL_out_high() { c_.gpio.write(pins::TtlOut, true); }
void Channels::set_TTL_out_low() { c_.gpio.write(pins::TtlOut, false); }

// ------------------------------------------------------------ switching

void Channels::set_chan_on(Port port, char letter) {
    const int idx = chan_to_idx(letter);
    // Selection changes ahead of the switching because set_chan_idx_on sends the status report.
    // The upper bound leaves out the group and TTL indices, which stand for no single LED.
    if (option_set(option::on_selects) && idx < kChannelCount)
        set_led_flag(idx, led_flag::selected, true);
    set_chan_idx_on(port, idx);
}

void Channels::set_chan_off(Port port, char letter) {
    const int idx = chan_to_idx(letter);
    if (option_set(option::off_deselects) && idx < kChannelCount)
        set_led_flag(idx, led_flag::selected, false);
    set_chan_idx_off(port, idx);
}

// The group index goes through csn, which calls back here for each selected channel, so those send
// their own status first and one CSS report closes the group. The nesting ends there, since csn
// passes only single-channel indices. LED channels also raise the fan demand, the others just get
// the on flag. Switching the TTL line sends no report.
void Channels::set_chan_idx_on(Port port, int idx) {
    if (idx >= 0 && idx < kLedChannelCount) {
        set_flag(idx, kCoolDemand, true);
        set_flag(idx, kOn, true);
        c_.reports.send_Chan_Status(port, idx);
    } else if (idx >= kLedChannelCount && idx < kChannelCount) {
        set_flag(idx, kOn, true);
        c_.reports.send_Chan_Status(port, idx);
    } else if (idx == kAllSelected) {
        csn(port);
        c_.reports.send_CSS_report(port);
    } else if (idx == kTtl) {
        set_TTL_out_high();
    }
}

// The fan demand raised at switch-on is left standing here, because the LED is still warm.
// store_temp drops it once the dark channel reports an LED temperature of 299 or less.
void Channels::set_chan_idx_off(Port port, int idx) {
    if (idx >= 0 && idx < kChannelCount) {
        set_flag(idx, kOn, false);
        c_.reports.send_Chan_Status(port, idx);
        // The module hears the switch-off twice, so a dark channel is never left lit.
        c_.reports.send_Backend_CSS(idx);
    } else if (idx == kAllSelected) {
        csf(port);
        c_.reports.Build_Full_CSS_message();
        c_.reports.send_CSS_report(port);
    } else if (idx == kTtl) {
        set_TTL_out_low();
    }
}

void Channels::csn(Port port) {
    // Outlives this call: while it is 1, select_chan switches a newly selected channel on at once.
    Global_OnOff = 1;
    for (int idx = 0; idx < kLedChannelCount; ++idx) {
        const LedRecord* led = chan_led(idx);
        if (led == nullptr || (led->led_flags & led_flag::selected) == 0) continue;
        set_chan_idx_on(port, idx);
        set_flag(idx, kCoolDemand, true);
    }
    for (int idx = kLedChannelCount; idx < kChannelCount; ++idx) {
        const LedRecord* led = chan_led(idx);
        if (led != nullptr && (led->led_flags & led_flag::selected) != 0)
            set_chan_idx_on(port, idx);
    }
}

// Channels that are lit but not selected stay on. Switching goes by index, so the off_deselects
// option does not apply here; the selection survives and the next csn brings the same channels
// back.
void Channels::csf(Port port) {
    Global_OnOff = 0;
    for (int idx = 0; idx < kChannelCount; ++idx) {
        const LedRecord* led = chan_led(idx);
        if (led != nullptr && (led->led_flags & led_flag::selected) != 0)
            set_chan_idx_off(port, idx);
    }
}

void Channels::select_chan(Port port, char letter) {
    if (!is_chan_letter(letter)) return;
    const int idx = chan_to_idx(letter);
    set_led_flag(idx, led_flag::selected, true);
    // The channel takes over the group state in both directions, so selecting a lit channel while
    // Global_OnOff is 0 switches it off. The fan demand is not touched here; for a lit channel it
    // follows with the next LED temperature in store_temp.
    set_flag(idx, kOn, Global_OnOff != 0);
    c_.reports.send_Chan_Status(port, idx);
}

void Channels::deselect_chan(Port port, char letter) {
    if (!is_chan_letter(letter)) return;
    const int idx = chan_to_idx(letter);
    set_led_flag(idx, led_flag::selected, false);
    // Goes off whatever the options say, whereas an "X" in set_chan_state switches off only with
    // deselect_switches_off set.
    set_flag(idx, kOn, false);
    c_.reports.send_Chan_Status(port, idx);
}

void Channels::pulse_chan(Port, char) {}

// ------------------------------------------------------------- levels

void Channels::set_chan_level(Port port, char letter, int n) {
    // A level outside 0 to 100 is dropped, not clamped, and no report is sent: 101 leaves the old
    // level in place.
    if (n < 0 || n > 100 || !is_chan_letter(letter)) return;
    const int idx = chan_to_idx(letter);
    LedRecord* led = chan_led(idx);
    if (led == nullptr) return;
    led->level = static_cast<float>(n);
    c_.reports.send_Chan_Status(port, idx);
}

void Channels::inc_chan_level(Port port, char letter) {
    if (letter == 'S')
        step_group_up(port);
    else
        step_chan_level(port, letter, +1.0f);
}

void Channels::dec_chan_level(Port port, char letter) {
    if (letter == 'S')
        step_group_down(port);
    else
        step_chan_level(port, letter, -1.0f);
}

// One channel's level by one percent, up to 100 or down to 0; the channel is
// reported even when the level stays.
void Channels::step_chan_level(Port port, char letter, float step) {
    if (!is_chan_letter(letter)) return;
    const int idx = chan_to_idx(letter);
    if (LedRecord* led = chan_led(idx);
        led != nullptr && (step > 0 ? led->level < 100.0f : led->level > 0.0f))
        led->level += step;
    c_.reports.send_Chan_Status(port, idx);
}

// The level of the brightest LED in the light path of the LED channels, and
// whether there is any LED there at all.
bool Channels::brightest_level(float& m) const {
    // The first LED found replaces whatever m held, so the caller's starting value does not count.
    // With no LED at all, m stays untouched.
    bool any = false;
    for (int idx = 0; idx < kLedChannelCount; ++idx) {
        const LedRecord* led = chan_led(idx);
        if (led == nullptr) continue;
        if (!any || led->level > m) m = led->level;
        any = true;
    }
    return any;
}

// The group steps scale A to D together so their ratios hold while the
// brightest moves by one percent. The 0.01 offset and its correction are
// rounded exactly as the pod and host software expect the levels to come
// out (single-precision products, double-precision offsets).
void Channels::step_group_up(Port port) {
    float m = 0.0f;
    // The negated comparison also ends the step when the brightest level is NaN. Leaving here
    // sends no report, unlike a single channel that is already at its limit.
    if (!brightest_level(m) || !(m < 100.0f)) return;
    // With the brightest at 50 the factor is 51 / 50 = 1.02 and w is 0.0102. That LED becomes
    // 50.01 * 1.02 - 0.0102 = 51, and one at 25 becomes 25.5, so the ratio of 2 to 1 holds. A
    // brightest level of 0 gets a fixed factor, since it cannot be divided by.
    const float f = m == 0.0f ? 10.0f : (m + 1.0f) / m;
    const float w = static_cast<float>(static_cast<double>(f) * 0.01);
    for (int idx = 0; idx < kLedChannelCount; ++idx) {
        LedRecord* led = chan_led(idx);
        if (led == nullptr) continue;
        const float t = static_cast<float>(static_cast<double>(led->level) + 0.01);
        const float product = t * f;
        led->level = product - w;
    }
    // Reports wait for a second loop, so none goes out while the group is only partly scaled.
    for (int idx = 0; idx < kLedChannelCount; ++idx) c_.reports.send_Chan_Status(port, idx);
}

void Channels::step_group_down(Port port) {
    float m = 0.0f;
    if (!brightest_level(m) || !(m > 0.0f)) return;
    float f = (m - 1.0f) / m;
    // A brightest level of exactly 1 gives a factor of 0, which would wipe out the ratios and
    // leave nothing to scale up again. With 0.1 instead, levels of 1 and 0.5 become 0.1 and 0.05.
    if (f == 0.0f) f = 0.1f;
    const float w = static_cast<float>(static_cast<double>(f) * 0.01);
    for (int idx = 0; idx < kLedChannelCount; ++idx) {
        LedRecord* led = chan_led(idx);
        if (led == nullptr) continue;
        const float t = static_cast<float>(static_cast<double>(led->level) - 0.01);
        const float product = t * f;
        led->level = product + w;
    }
    for (int idx = 0; idx < kLedChannelCount; ++idx) c_.reports.send_Chan_Status(port, idx);
}

// ---------------------------------------------------------- CSS groups

void Channels::set_chan_state(Port, char letter, char selection, char on_off, std::uint16_t level) {
    const int idx = chan_to_idx(letter);
    if (idx >= 8) return;
    if (selection == 'S') {
        set_led_flag(idx, led_flag::selected, true);
    } else if (selection == 'X') {
        set_led_flag(idx, led_flag::selected, false);
        // Overrides the caller's on/off letter before it is used below, so with this option "X"
        // together with "N" ends switched off.
        if (option_set(option::deselect_switches_off)) on_off = 'F';
    }
    // Letters other than "F" and "N" leave the channel as it is, just as a selection other than
    // "S" or "X" keeps the selection.
    if (on_off == 'F')
        set_flag(idx, kOn, false);
    else if (on_off == 'N')
        set_flag(idx, kOn, true);
    if (level <= 100)
        if (LedRecord* led = chan_led(idx)) led->level = static_cast<float>(level);
    // Only the module side is told here; the message to the hosts is left to the caller, so that
    // parse_CSS can send one for a whole list.
    c_.reports.send_Backend_CSS(idx);
}

void Channels::parse_CSS(Port port, const char* text) {
    if (text == nullptr) return;
    const char* p = text;
    while (*p != '\0') {
        // A malformed group ends the parsing at once: groups before it stay applied, and the
        // closing message to the hosts is not sent.
        if (!is_led_chan_letter(p[0]) || p[1] == '\0' || p[2] == '\0') return;
        const char letter = p[0], selection = p[1], on_off = p[2];
        // In "ASN050BXF000" the first group is A, S, N and 50, and the end of the number is the
        // "B" where the next group starts.
        const velk::Decimal number = atoi_number(p + 3);
        const auto value = static_cast<std::int16_t>(number.value);
        // An out-of-range level skips its whole group, selection and on/off included, but parsing
        // goes on with the next one.
        if (value >= 0 && value <= 100)
            set_chan_state(port, letter, selection, on_off, static_cast<std::uint16_t>(value));
        p = number.end;
    }
    c_.reports.Build_Full_CSS_message();
    c_.ports.multicast_puts(c_.ports.stream_to_ID(port), kHostPorts, c_.reports.CSS_Full_data);
}

void Channels::set_chan_state_from_backend(Port, char letter, char on_off, std::uint16_t) {
    const int idx = chan_to_idx(letter);
    if (idx >= 8) return;
    const bool was_on = is_on(idx);
    // Only a real change passes: a module repeating the state already held causes no messages. The
    // flag is set directly, without send_Backend_CSS, so the module's own news is not sent back to
    // it. The level it reports is ignored.
    if (on_off == 'F' && was_on)
        set_flag(idx, kOn, false);
    else if (on_off == 'N' && !was_on)
        set_flag(idx, kOn, true);
    else
        return;
    Reports& r = c_.reports;
    const UsrData& u = c_.nv.Usr_Data;
    r.Build_CXnnnN_message(idx);
    // The stored masks choose who hears of the change; the AND keeps any other bits in them from
    // addressing ports that are not host ports.
    c_.ports.multicast_puts(0, u.cx_ports & kHostPorts, r.CXnnnN_data);
    r.Build_Channel_CSS_message(idx);
    c_.ports.multicast_puts(0, u.css_ports & kHostPorts, r.CSS_Chan_data[idx]);
}

// -------------------------------------------------- control modes, forms

void Channels::set_control_flag(Port port, char letter, int on, std::uint8_t flag,
                                const char* prefix) {
    const int idx = chan_to_idx(letter);
    if (idx >= 8) return;
    set_led_flag(idx, flag, on != 0);
    if (idx >= 4) return; // the Ext outputs follow their module's own setting silently
    // "TTL" with a channel letter, N or F and the newline takes six characters, and the zeroed
    // array supplies the terminator. A prefix may have at most four characters, or the terminator
    // no longer fits.
    char text[8]{};
    int n = 0;
    for (const char* p = prefix; *p != '\0'; ++p) text[n++] = *p;
    text[n++] = idx_to_chan(idx);
    text[n++] = on != 0 ? 'N' : 'F';
    text[n++] = '\n';
    const auto to = static_cast<std::uint16_t>(kHostPorts | (1u << idx));
    c_.ports.multicast_puts(c_.ports.stream_to_ID(port), to, text);
}

void Channels::set_Analogue_Control(Port port, char letter, int on) {
    set_control_flag(port, letter, on, led_flag::analogue, "AN");
}

void Channels::set_TTL_Control(Port port, char letter, int on) {
    set_control_flag(port, letter, on, led_flag::ttl, "TTL");
}

void Channels::set_preference(Port port, const char* text) {
    UsrData& u = c_.nv.Usr_Data;
    static_assert(offsetof(UsrData, css_ports) == offsetof(UsrData, cx_ports) + 2,
                  "both masks are written as one range");
    host_replies::set_preference(c_.ports, port, text, u.cx_ports, u.css_ports,
                                 [&](const std::uint16_t& cx, const std::uint16_t& css) {
                                     // The two pointers are the first byte of cx and the last byte
                                     // of css, four bytes counting both ends. The references must
                                     // be the fields in Usr_Data themselves, as copies would not
                                     // lie side by side.
                                     c_.nv.set_spi_range_TX(
                                         &cx, reinterpret_cast<const std::uint8_t*>(&css) + 1);
                                 });
}

// ------------------------------------------------------------ telemetry

void Channels::store_temp(Port, char letter, char kind, const char* digits) {
    if (!is_led_chan_letter(letter) || digits == nullptr) return;
    const int idx = chan_to_idx(letter);
    ChannelRecord& ch = Channel_data[idx];
    const auto v = static_cast<std::uint16_t>(atoi_number(digits).value);
    // A reading of 501 sets the flag, 450 then keeps it and 399 clears it, so a temperature
    // hovering near one threshold does not toggle it.
    auto hot_with_hysteresis = [&](std::uint8_t flag) {
        if (v >= kHotFrom)
            set_flag(idx, flag, true);
        else if (v < kCoolBelow)
            set_flag(idx, flag, false);
    };
    switch (kind) {
    case 'P':
        ch.psu_temp = v;
        hot_with_hysteresis(kPsuHot);
        break;
    case 'S':
        ch.sink_temp = v;
        hot_with_hysteresis(kSinkHot);
        break;
    case 'L':
        ch.lam_temp = v;
        // A lit channel demands cooling at any temperature. For a dark one, 321 raises the demand,
        // 310 leaves it as it was and 299 ends it.
        if (!is_on(idx) && v < kLamHoldBelow) {
            if (v <= kLamCoolAtMost) set_flag(idx, kCoolDemand, false);
        } else {
            set_flag(idx, kCoolDemand, true);
        }
        break;
    default: // 'E' and anything else: the module's extra sensor is not kept
        break;
    }
}

void Channels::store_volts(Port, char letter, const char* digits) {
    if (!is_led_chan_letter(letter) || digits == nullptr) return;
    // Only kept as a value; unlike the temperatures, it drives no flag.
    Channel_data[chan_to_idx(letter)].volts = static_cast<std::uint16_t>(atoi_number(digits).value);
}

} // namespace QV_CONTROLLER_NS
