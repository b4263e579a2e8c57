// The settings commands about LEDs: installing an LED, presets, labels,
// factory calibration and identity, and usage counters.
#include "controller7k/variant/controller_ns.hpp"
#include "settings/settings.hpp"

#include <cstdio>
#include <cstring>

#include "channels/channels.hpp"
#include "comms/comms.hpp"
#include "host_grammar/command_codes.hpp"
#include "host_replies/settings_replies.hpp"
#include "housekeeping.hpp"
#include "ports/ports.hpp"
#include "positioners/motors.hpp"
#include "reports/reports.hpp"
#include "stored_data/nv_store.hpp"
#include "tasks/task_kit.hpp"
#include "variant.hpp"

namespace QV_CONTROLLER_NS {

namespace {

// Copies a text into a fixed, zero-padded field: at most `n` bytes, without
// a terminator when full. A text ends at its terminator or at the line end,
// whichever comes first, so a field never takes the line's CR.
using host_replies::copy_field;

// Bits outside led_flag::all belong to the record that holds them; load_preset and save_preset
// both mask with this, so neither overwrites them.
constexpr std::uint8_t kFlagsKeptByPresets = static_cast<std::uint8_t>(~led_flag::all);

} // namespace

// ------------------------------------------------------ LEDs and presets

void Settings::install_LED(Port port, int record) {
    if (record < 0 || record >= static_cast<int>(kLedChannels * kLedsPerChannel)) return;
    // The inverse of record_of: integer division drops the position within the channel and leaves
    // the channel index.
    const int k = record / static_cast<int>(kLedsPerChannel);

    // The light goes out while the positioner moves.
    if (c_.chans.is_on(k)) {
        // Only the on bit is cleared, ahead of the status line; nothing here lights the channel
        // again after the move.
        c_.chans.Channel_data[k].flags &= static_cast<std::uint8_t>(~Channels::kOn);
        c_.reports.send_Chan_Status(port, k);
    }

    UsrData& u = c_.nv.Usr_Data;
    u.led_of_chan[k] = static_cast<std::uint8_t>(record);
    // The field itself must be passed, not a copy: set_spi_range_TX finds the pages to write from
    // the address.
    schedule(u.led_of_chan[k]);

    c_.motors.set_motor(k, c_.nv.Sys_Data.led_cal[record].motor_pos, kInstallSpeed);

    // The module selects the LED and takes its curve and current limit.
    char data[kInstallDataSize];
    c_.reports.Build_LED_data(data, sizeof data, record);
    // Bit k stands for the module of channel k, so channel 2 looks up 0x0004. With no port there,
    // the LED is still recorded and the motor still moves.
    if (Port module = c_.ports.port_of_bit(static_cast<std::uint16_t>(1u << k)))
        velk::stream_tx_puts(module, data);

    // Answered with the LAM line when the positioner has arrived.
    report_load[k] = static_cast<std::uint16_t>(report_load[k] | c_.ports.stream_to_ID(port));
}

void Settings::load_LED(Port port, const char* label) {
    if (label == nullptr) return;
    const UsrData& u = c_.nv.Usr_Data;
    for (int r = 0; r < static_cast<int>(kLedChannels * kLedsPerChannel); ++r) {
        // Bounded because a stored label may fill its field without a terminator. With duplicate
        // labels the lowest record wins; with no match nothing happens and nothing is answered.
        if (std::strncmp(label, u.led[r].label, kLabelLength) == 0) {
            install_LED(port, r);
            return;
        }
    }
}

void Settings::load_preset(Port port, unsigned n) {
    if (n >= kPresets) return;
    UsrData& u = c_.nv.Usr_Data;
    const PresetRecord& p = u.preset[n];

    // The pod learns these when it next asks.
    u.backlight = p.backlight;
    u.contrast = p.contrast;
    u.pod_spare = p.pod_spare;

    // Copied before the next loop, which uses these numbers to find the records that receive the
    // levels and flags.
    for (std::size_t ch = 0; ch < kLedChannels; ++ch) u.led_of_chan[ch] = p.led_of_chan[ch];

    // Levels and control flags follow the preset; labels belong to the LEDs.
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        const std::uint8_t r = u.led_of_chan[ch];
        // A record number outside the table would index past led, so that channel is skipped and
        // the rest of the preset still loads.
        if (r >= kLedRecords) continue;
        LedRecord& led = u.led[r];
        led.level = p.channel[ch].level;
        // If led_flag::all were 0x0F, a record holding 0xA3 and a preset holding 0x15 would give
        // 0xA5.
        led.led_flags = static_cast<std::uint8_t>((led.led_flags & kFlagsKeptByPresets) |
                                                  (p.channel[ch].led_flags & led_flag::all));
    }

    // Runs once the records hold the preset's values. An LED that is already in place is installed
    // again too, so a lit channel goes out even when its LED does not change.
    for (std::size_t ch = 0; ch < kLedChannels; ++ch) install_LED(port, u.led_of_chan[ch]);
    schedule(&u.led_of_chan[0], &u.led_of_chan[kLedChannels - 1]);
}

void Settings::save_preset(Port /*port*/, unsigned n) {
    if (n >= kPresets) return;
    UsrData& u = c_.nv.Usr_Data;
    PresetRecord& p = u.preset[n];

    for (std::size_t ch = 0; ch < kLedChannels; ++ch) p.led_of_chan[ch] = u.led_of_chan[ch];
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        const std::uint8_t r = u.led_of_chan[ch];
        // The preset keeps its earlier entry for a channel skipped here.
        if (r >= kLedRecords) continue;
        const LedRecord& led = u.led[r];
        LedRecord& entry = p.channel[ch];
        entry.level = led.level;
        entry.led_flags = static_cast<std::uint8_t>((entry.led_flags & kFlagsKeptByPresets) |
                                                    (led.led_flags & led_flag::all));
        // Copied as raw bytes, since a full label has no terminator. load_preset does not bring
        // the label back.
        std::memcpy(entry.label, led.label, kLabelLength);
    }
    p.backlight = u.backlight;
    p.contrast = u.contrast;
    p.pod_spare = u.pod_spare;
    // Covers the whole user record, so all its pages are marked; they go out one per pass after
    // the hold-off.
    schedule(u);
}

void Settings::set_LED_label(Port port, char letter, char position, const char* text) {
    const int r = record_of(letter, position);
    if (r < 0 || text == nullptr) return;
    char* label = c_.nv.Usr_Data.led[r].label;
    // A shorter text is padded with zeros; one of kLabelLength or more fills the field and leaves
    // no terminator.
    std::strncpy(label, text, kLabelLength);
    schedule(&label[0], &label[kLabelLength - 1]);

    char line[24];
    // The precision caps the label at three characters, so the line needs at most 15 bytes with
    // its terminator.
    std::snprintf(line, sizeof line, "LAMBDA:%c%c=%.3s\n", letter, position, text);
    c_.ports.multicast_puts(c_.ports.stream_to_ID(port), 0xFF, line);
}

// -------------------------------------------------- factory calibration

void Settings::set_LED_amps(Port port, char letter, char position, unsigned value) {
    if (locked()) {
        no_extended_commands(port);
        return;
    }
    const int r = record_of(letter, position);
    // In tenths of an ampere: 35 means 3.5 A, 90 is still accepted, and 91 is dropped without an
    // answer.
    if (r < 0 || value > kAmpsMax) return;
    LedCal& cal = c_.nv.Sys_Data.led_cal[r];
    cal.amps = static_cast<std::uint8_t>(value);
    // The field lies in the system record, so this restarts that record's hold-off timer instead
    // of marking a user page.
    schedule(cal.amps);
}

void Settings::set_LED_curve(Port port, char letter, char position, char digit) {
    if (locked()) {
        no_extended_commands(port);
        return;
    }
    const int r = record_of(letter, position);
    if (r < 0 || digit < '0' || digit > '9') return;
    LedCal& cal = c_.nv.Sys_Data.led_cal[r];
    cal.curve = static_cast<std::uint8_t>(digit - '0');
    schedule(cal.curve);
}

// Works on a locked unit too. Nothing is scheduled: the new count reaches the EEPROM with the next
// timed write of the usage page.
void Settings::set_usage(Port /*port*/, char letter, char position, std::uint32_t value) {
    UsageData& usage = c_.nv.Usage_Data;
    // Tested before record_of because this pair selects the system counter and not an LED.
    if (letter == 'S' && position == 'Y') {
        usage.sys_usage = value;
        return;
    }
    const int r = record_of(letter, position);
    if (r >= 0) usage.led_usage[r] = value;
}

void Settings::store(Port port, int code, const char* text) {
    if (text == nullptr) return;
    using host_replies::TextGuard;
    SysData& sys = c_.nv.Sys_Data;
    // The pod and the modules tell their texts themselves; a locked unit
    // says so but keeps what it was told.
    const host_replies::StoredText texts[] = {
        {store_code::kMade, sys.made, kMadeLength, TextGuard::factory},
        {store_code::kSerial, sys.serial, kSerialLength, TextGuard::factory},
        {store_code::kPodFirmware, c_.reports.report_field(Reports::kPodFirmware),
         Reports::kReportField, TextGuard::noted},
        {store_code::kPodHardware, c_.reports.report_field(Reports::kPodHardware),
         Reports::kReportField, TextGuard::noted},
    };
    // Handled apart from the table because the channel letter in the text selects the field.
    if (code == store_code::kModuleFirmware) {
        // No return here: the refusal is sent and the text is still stored.
        if (locked()) no_extended_commands(port);
        const char l = text[0];
        if (!Variant::is_led_chan_letter(l) || text[1] != '=') return;
        // "B=1.4" puts "1.4" into field 3, the second module's. The two characters skipped were
        // checked above.
        copy_field(c_.reports.report_field(Reports::kModuleFirmware + Variant::chan_index(l)),
                   Reports::kReportField, text + 2);
        return;
    }
    host_replies::store_text(port, code, text, texts, !locked(),
                             [this](const host_replies::StoredText& t) {
                                 // Spans the full field and not just the new text, so the zero
                                 // padding is written as well.
                                 schedule(&t.field[0], &t.field[t.length - 1]);
                             });
}

void Settings::set_model(Port port, char model) {
    SysData& sys = c_.nv.Sys_Data;
    // The lock state goes in as an argument, so a refusal is left to the shared routine; the
    // lambdas only store the letter and report the model.
    host_replies::set_model(
        port, pod(), !locked(), c_.HW_coding, model,
        [&](char letter) {
            sys.model = static_cast<std::uint8_t>(letter);
            schedule(sys.model);
        },
        [this](Port to) { c_.reports.report(to, report_code::kModel); });
}

} // namespace QV_CONTROLLER_NS
