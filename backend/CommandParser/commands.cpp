/*
 * Carries out the commands the scanner has recognised. A command's letter becomes an index that
 * picks the LED or the Ext branch; the branch updates the shared Channel_data record, drives the
 * hardware through b_.led and b_.gpio, and may answer with a text line on the port it was given.
 * Status lines are built from the record, so a change has to be stored there before the line is
 * sent. While b_.led.calibrating is non-zero, switching, level, group and LED position commands
 * return without an answer.
 */
#include "backend/CommandParser/commands.hpp"

#include <cstdio>

#include "backend/Drivers/measurement.hpp"
#include "backend/MiscFunctions/led.hpp"
#include "backend/board_bak.hpp"
#include "velk/text.hpp"

namespace backend {

namespace {
constexpr int kStatusSize = 20;
constexpr int kReportSize = 100;

// The report lines in the order a mask sends them.
constexpr std::uint8_t kReportOrder[] = {kReportFirmware, kReportHardware, kReportPsuTemp,
                                         kReportLamTemp,  kReportSinkTemp, kReportSinkVolts};

char on_off(bool on) { return on ? 'N' : 'F'; }

} // namespace

void Commands::Init_Data() {
    // The record is reset before the DAC values are built, the same order set_LED_amps and
    // set_LED_curve keep: record first, Init_DACVals after.
    Channel_data = Channel_record{};
    b_.led.Init_DACVals();
    b_.led.init_digipot_lookup();
    b_.led.deselect_LED_positions();
}

// Changes only the bits in f: with flags 0x05 and f 0x04, off leaves 0x01.
void Commands::set_flag(std::uint8_t f, bool on) {
    Channel_data.flags =
        static_cast<std::uint8_t>(on ? Channel_data.flags | f : Channel_data.flags & ~f);
}

void Commands::chans_query(Port p) {
    // Letters that are no output are passed over in silence by chan_state_query.
    for (char letter = 'A'; letter <= 'H'; ++letter) chan_state_query(p, letter);
}

void Commands::chan_state_query(Port p, char letter) {
    const int idx = chan_index(letter);
    if (is_output_idx(idx)) send_Chan_Status(p, idx);
}

void Commands::set_chan_on(Port p, char letter) {
    if (b_.led.calibrating != 0) return;
    const int idx = chan_index(letter);
    if (is_led_letter_idx(idx)) {
        // Stored before the switch so that the status line below names this letter. The kIdxS
        // branch leaves LED_chan as it was.
        Channel_data.LED_chan = letter;
        b_.led.turn_LED_On();
    } else if (is_ext_idx(idx)) {
        Channel_data.Ext_chan = letter;
        b_.led.turn_Ext_On();
    } else if (idx == kIdxS) {
        b_.led.turn_LED_On();
    } else {
        return;
    }
    send_Chan_Status(p, idx);
}

void Commands::set_chan_off(Port p, char letter) {
    if (b_.led.calibrating != 0) return;
    const int idx = chan_index(letter);
    if (is_led_letter_idx(idx)) {
        Channel_data.LED_chan = letter;
        b_.led.turn_LED_Off();
    } else if (is_ext_idx(idx)) {
        Channel_data.Ext_chan = letter;
        b_.led.turn_Ext_Off();
    } else if (idx == kIdxS) {
        b_.led.turn_LED_Off();
    } else {
        // Every index not handled above lands here, not just the one of "CTF".
        b_.led.csf(); // "CTF": the LED off and the Ext path line low, silently
        return;
    }
    send_Chan_Status(p, idx);
}

// Only marks the channel and remembers its letter; no output is driven and no line is sent. All
// LED letters share one selection flag, so deselecting any of them clears it.
void Commands::select_chan(Port, char letter) {
    const int idx = chan_index(letter);
    if (is_led_letter_idx(idx)) {
        set_flag(CH_LED_SEL, true);
        Channel_data.LED_chan = letter;
    } else if (is_ext_idx(idx)) {
        set_flag(CH_EXT_SEL, true);
        Channel_data.Ext_chan = letter;
    }
}

void Commands::deselect_chan(Port, char letter) {
    const int idx = chan_index(letter);
    if (is_led_letter_idx(idx)) set_flag(CH_LED_SEL, false);
    if (is_ext_idx(idx)) set_flag(CH_EXT_SEL, false);
}

void Commands::set_chan_level(Port p, char letter, std::uint8_t level) {
    // The limit keeps the table lookups in range: level 100 reads LED_DACVals[1000] and
    // digipot_data[100].
    if (b_.led.calibrating != 0 || level > 100) return;
    const int idx = chan_index(letter);
    Led& led = b_.led;
    if (is_led_letter_idx(idx)) {
        Channel_data.LED_level = level;
        led.write_DAC_LED(led.LED_DACVals[level * 10]);
        Channel_data.digipot = led.digipot_data[level];
        Channel_data.LED_chan = letter;
    } else if (is_ext_idx(idx)) {
        // The stored Ext level, not the argument: the argument is only checked.
        led.write_DAC_Ext(led.Ext_DACVals[Channel_data.Ext_level * 10]);
        b_.gpio.write(pins::ExtPath, true);
        Channel_data.Ext_chan = letter;
    } else if (idx != kIdxS) {
        return;
    }
    // For kIdxS nothing was written above; the command just gets the status line.
    send_Chan_Status(p, idx);
}

void Commands::set_chan(Port p, char letter, const char* digits, char state) {
    // Set before set_chan_level, whose status line for an LED reads this flag. The digits are
    // narrowed to 8 bits as in number8, so 300 arrives as level 44.
    set_flag(CH_LED_ON, state == 'N');
    set_chan_level(
        p, letter,
        static_cast<std::uint8_t>(velk::read_decimal<velk::Overflow::clamp31>(digits).value));
}

// The caller must have checked that level is at most 100, since it indexes the DAC table times
// ten.
void Commands::apply_led_group(Port p, char letter, bool selected, bool on, std::uint8_t level) {
    Led& led = b_.led;
    Channel_data.LED_chan = letter;
    set_flag(CH_LED_SEL, selected);
    Channel_data.LED_level = level;
    set_flag(CH_LED_ON, on);
    // In analogue mode the level is only recorded: the drive is switched, the DAC is left alone
    // and no status line goes out.
    if (flag(CH_ANALOGUE)) {
        led.set_analogue_mode(on ? 1 : 0);
        if (on)
            led.enable_LED_drive();
        else
            led.disable_LED_drive();
        return;
    }
    // Written before the switch, so the LED comes on at the new level. set_chan_on and
    // set_chan_off then send the status line.
    led.write_DAC_LED(led.LED_DACVals[level * 10]);
    if (on)
        set_chan_on(p, letter);
    else
        set_chan_off(p, letter);
}

// Letter and level are stored first because the status line sent by the switch call prints both.
void Commands::apply_ext_group(Port p, char letter, bool selected, bool on, std::uint8_t level) {
    Channel_data.Ext_chan = letter;
    set_flag(CH_EXT_SEL, selected);
    Channel_data.Ext_level = level;
    if (on)
        set_chan_on(p, letter);
    else
        set_chan_off(p, letter);
}

void Commands::parse_CSS(Port p, const char* text) {
    if (b_.led.calibrating != 0) return;
    // Each group is a letter, S for selected, N for on, and a level. With A and B as output
    // letters, "ASN050BXF100" selects A, on at 50, then deselects B, off at 100. The scan ends at
    // the first letter that is no output or at a group cut short; g[1] is tested before g[2] so as
    // not to read past the terminating zero.
    for (const char* g = text;;) {
        const int idx = chan_index(g[0]);
        if (!is_output_idx(idx) || g[1] == '\0' || g[2] == '\0') return;
        // A group without digits counts as level 0. An overlong number stops at 2^31 - 1, whose
        // low 16 bits read as -1, so the range test skips it; the groups after it are still
        // applied.
        const auto number = static_cast<std::int16_t>(
            velk::read_signed_decimal<velk::Overflow::clamp31>(g + 3).value);
        if (number >= 0 && number <= 100) {
            const bool selected = g[1] == 'S';
            const bool on = g[2] == 'N';
            const auto level = static_cast<std::uint8_t>(number);
            if (is_led_letter_idx(idx))
                apply_led_group(p, g[0], selected, on, level);
            else
                apply_ext_group(p, g[0], selected, on, level);
        }
        // Only digits are stepped over, so a blank or sign before the number becomes the start of
        // the next group.
        g += 3;
        while (velk::is_digit(*g)) ++g;
    }
}

void Commands::set_Analogue_Control(Port, char, bool on) {
    // apply_led_group reads this flag later to choose between the analogue drive and the DAC.
    set_flag(CH_ANALOGUE, on);
    b_.led.set_analogue_mode(on ? 1 : 0);
    if (on)
        b_.led.enable_LED_drive();
    else
        b_.led.disable_LED_drive();
}

void Commands::select_LED(Port, char digit) {
    if (b_.led.calibrating != 0) return;
    b_.led.select_LED_position(digit - '0');
}

// Any value other than 1 switches telemetry off.
void Commands::telemetry(Port, std::uint8_t on) { Telemetry = on == 1 ? 1 : 0; }

void Commands::set_LED_amps(Port, char, std::uint16_t value) {
    // The value is in tenths: 15 gives 1.5. Equal inputs convert to the same float, so the exact
    // comparison reliably skips a needless rebuild of the DAC values.
    const float amps = static_cast<float>(value / 10.0);
    if (amps == Channel_data.LED_amps) return;
    Channel_data.LED_amps = amps;
    b_.led.Init_DACVals();
}

void Commands::set_LED_curve(Port, char, std::uint8_t curve) {
    if (curve == Channel_data.LED_curve) return;
    Channel_data.LED_curve = curve;
    b_.led.Init_DACVals();
}

// Each line is formatted in a buffer of its own call, so tasks that pre-empt
// one another never mix their lines; the stream queues each one whole.
void Commands::report(Port p, std::uint8_t mask) {
    const Measurement& m = b_.meas;
    // Read once, so all lines of one report carry the same letter even if another task changes it
    // meanwhile.
    const char L = Channel_data.LED_chan;
    for (std::uint8_t bit : kReportOrder) {
        if ((mask & bit) == 0) continue;
        char line[kReportSize];
        switch (bit) {
        case kReportFirmware:
            std::snprintf(line, sizeof line, "XFW_BAK:%c=1.0.%d\n", L, getBuildNumber());
            break;
        case kReportHardware: std::snprintf(line, sizeof line, "XHW_BAK=1.0\n"); break;
        case kReportPsuTemp: std::snprintf(line, sizeof line, "TP%c=%d\n", L, m.PSU_Temp); break;
        case kReportLamTemp: std::snprintf(line, sizeof line, "TL%c=%d\n", L, m.LAM_Temp); break;
        case kReportSinkTemp: std::snprintf(line, sizeof line, "TS%c=%d\n", L, m.Sink_Temp); break;
        // Serves kReportSinkVolts, the one entry of kReportOrder without a case. A bit added to
        // the table needs its own case, or it would be sent as a TV line.
        default: std::snprintf(line, sizeof line, "TV%c=%u\n", L, unsigned{m.Sink_Volts}); break;
        }
        velk::stream_tx_puts(p, line);
    }
}

// A letter byte 0 (no Ext letter known yet) ends the text right after "C".
void Commands::send_Chan_Status(Port p, int idx) {
    // idx only picks the LED or the Ext half; letter and level come from the record, so a query
    // answers with the letter last stored, not the one asked for. Level 7 on letter A, switched
    // on, gives "CA007N".
    char line[kStatusSize];
    if (is_led_idx(idx))
        std::snprintf(line, sizeof line, "C%c%03d%c\n", Channel_data.LED_chan,
                      Channel_data.LED_level, on_off(flag(CH_LED_ON)));
    else if (is_ext_idx(idx))
        std::snprintf(line, sizeof line, "C%c%03d%c\n", Channel_data.Ext_chan,
                      Channel_data.Ext_level, on_off(flag(CH_EXT_ON)));
    else
        return;
    velk::stream_tx_puts(p, line);
}

void Commands::send_TTL_Status(Port p, int idx) {
    if (!is_led_idx(idx)) return;
    char line[kStatusSize];
    std::snprintf(line, sizeof line, "T%c%c\n", Channel_data.LED_chan, on_off(flag(CH_LED_ON)));
    velk::stream_tx_puts(p, line);
}

void Commands::send_fan_request(Port p, bool on) {
    char line[kStatusSize];
    // Ends in CR rather than LF, so it goes out unchanged in either TxStyle, and a receive ring
    // counts it as exactly one line.
    std::snprintf(line, sizeof line, "F%c%c\r", Channel_data.LED_chan, on_off(on));
    velk::stream_tx_puts(p, line);
}

} // namespace backend
