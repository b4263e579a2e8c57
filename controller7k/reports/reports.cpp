/*
 * Turns channel state and stored data into the text lines that the hosts, the pod and the channel
 * modules read, and sends them. The builders write into buffers held by the object, and the
 * announcements call a builder and then send its buffer, so a text must be sent before the next
 * build reuses it. The LAM lines are different: report_chan stores them and later queries send
 * them as they stand. General queries walk a table from report codes to lines, and emit prints one
 * line at a time from the stored data.
 */
#include "reports/reports.hpp"
#include "controller7k/variant/controller_ns.hpp"

#include <cstdio>
#include <cstring>

#include "channels/channels.hpp"
#include "comms/comms.hpp"
#include "host_replies/report_forms.hpp"
#include "host_replies/settings_replies.hpp"
#include "ports/ports.hpp"
#include "stored_data/nv_store.hpp"
#include "variant.hpp"

namespace QV_CONTROLLER_NS {

namespace {

using Line = Reports::Line;

// The order the lines of one `report` call come out in.
constexpr Reports::ReportEntry kReportTable[] = {
    {report_code::kModel, Line::model},
    {report_code::kLive, Line::live},
    {report_code::kMade, Line::made},
    {report_code::kNothing, Line::mode},
    {report_code::kParserMode, Line::parser},
    {report_code::kSerial, Line::serial},
    {report_code::kFirmware, Line::fw_ver},
    {report_code::kHardware, Line::hw_ver},
    {report_code::kDataVersion, Line::data_ver},
    {report_code::kPodFirmware, Line::pod_fw},
    {report_code::kModuleFirmware, Line::fw_bak},
    {report_code::kPodHardware, Line::pod_hw},
    {report_code::kLams, Line::lams},
    {report_code::kLabels, Line::lambdas},
    {report_code::kCurrents, Line::currents},
    {report_code::kCurves, Line::curves},
    {report_code::kUsages, Line::usages},
    {report_code::kDisplay, Line::display},
};

static_assert(host_replies::codes_disjoint(kReportTable),
              "every report code names one group of lines");
// Ties the table to the Line values up to `display`: a line added before it without a row here
// stops the build.
static_assert(std::size(kReportTable) == static_cast<std::size_t>(Line::display) + 1);

// Size of emit's line buffer, terminator included; snprintf cuts anything longer.
constexpr std::size_t kReportLine = 100;

// Record r of the calibrated LEDs is named by its channel letter and position.
constexpr char record_letter(int r) {
    return Variant::chan_letter(r / static_cast<int>(kLedsPerChannel));
}
// The position within a channel, counted from 0: record 6 gives '2'.
constexpr char record_digit(int r) { return static_cast<char>('0' + r % 4); }

constexpr int kCalibratedLeds = static_cast<int>(kLedChannels * kLedsPerChannel);

} // namespace

// ------------------------------------------------------------ builders

void Reports::level_digits(char* d, float level) {
    // Round half up; anything below zero (or not a number) shows as nothing lit.
    const float rounded = level + 0.5f;
    // The range is tested before the cast because converting a huge or not-a-number float to int
    // is undefined. A not-a-number fails both tests and leaves 0. Examples: 42.4 becomes 42.9 and
    // shows 042, while 99.5 becomes 100.0 and shows 100.
    int v = 0;
    if (rounded >= 100.0f)
        v = 100;
    else if (rounded > 0.0f)
        v = static_cast<int>(rounded);
    // Exactly three characters are written and no terminator, since the digits land in the middle
    // of a message; the caller adds what follows.
    if (v >= 100) {
        d[0] = '1';
        d[1] = '0';
        d[2] = '0';
    } else {
        d[0] = '0';
        d[1] = static_cast<char>('0' + v / 10);
        d[2] = static_cast<char>('0' + v % 10);
    }
}

// Channel B on at level 50 gives "CB050N" and a newline. A channel without an LED record shows
// level 000. All channels share this one buffer, and an index out of range leaves the previous
// text in it.
void Reports::Build_CXnnnN_message(int idx) {
    if (idx < 0 || idx >= 8) return;
    const LedRecord* led = c_.chans.chan_led(idx);
    char* d = CXnnnN_data;
    d[0] = 'C';
    d[1] = idx_to_chan(idx);
    level_digits(d + 2, led != nullptr ? led->level : 0.0f);
    d[5] = c_.chans.is_on(idx) ? 'N' : 'F';
    d[6] = '\n';
    d[7] = '\0';
}

// Writes one group of six characters, such as "BSN050" for channel B selected, on, at 50. It adds
// no terminator, so groups can be set side by side. Without an LED record the channel shows as not
// selected at level 000.
void Reports::set_CSS_chan_data(char* d, int idx) {
    if (d == nullptr || idx < 0 || idx >= 8) return;
    const LedRecord* led = c_.chans.chan_led(idx);
    d[0] = idx_to_chan(idx);
    d[1] = led != nullptr && (led->led_flags & led_flag::selected) != 0 ? 'S' : 'X';
    d[2] = c_.chans.is_on(idx) ? 'N' : 'F';
    level_digits(d + 3, led != nullptr ? led->level : 0.0f);
}

void Reports::Build_Full_CSS_message() {
    char* d = CSS_Full_data;
    std::memcpy(d, "CSS", 3);
    for (int idx = 0; idx < Variant::kLedChannelCount; ++idx)
        set_CSS_chan_data(d + 3 + kGroupSize * idx, idx);
    // Three letters and four groups of six fill 0 to 26. The offset is fixed, so it has to move if
    // kLedChannelCount changes.
    d[27] = '\n';
    d[28] = '\0';
}

// Each channel has its own buffer here, unlike the CX form. The newline follows one group, at 3 +
// 6 = 9.
void Reports::Build_Channel_CSS_message(int idx) {
    if (idx < 0 || idx >= 8) return;
    char* d = CSS_Chan_data[idx];
    std::memcpy(d, "CSS", 3);
    set_CSS_chan_data(d + 3, idx);
    d[9] = '\n';
    d[10] = '\0';
}

// Index k is the module: its message pairs channel k with channel k + 4, so module 1 gets B and F.
// Two groups put the newline at 3 + 12 = 15.
void Reports::Build_Short_CSS_message(int k) {
    if (k < 0 || k >= 4) return;
    char* d = CSS_Short_data[k];
    std::memcpy(d, "CSS", 3);
    set_CSS_chan_data(d + 3, k);
    set_CSS_chan_data(d + 3 + kGroupSize, k + 4);
    d[15] = '\n';
    d[16] = '\0';
}

void Reports::Build_LED_data(char* destination, std::size_t size, int record) {
    if (destination == nullptr || size == 0) return;
    // Emptied before the record is checked, so a bad record number yields an empty string and not
    // the text of an earlier call.
    destination[0] = '\0';
    if (record < 0 || record >= static_cast<int>(kLedRecords)) return;
    const LedCal& cal = c_.nv.Sys_Data.led_cal[record];
    const char p = record_digit(record);
    // The lines name only the position, not the channel: record 6 is written as LED2, XLIN:2 and
    // XAMPS:2. The curve is put out as a single character, which is a digit only for curves 0 to
    // 9.
    std::snprintf(destination, size, "LED%c\nXLIN:%c=%c\nXAMPS:%c=%d\n", p, p,
                  static_cast<char>('0' + cal.curve), p, cal.amps);
}

// ----------------------------------------------------- announcements

void Reports::send_Backend_CSS(int idx) {
    if (idx < 0 || idx >= 8) return;
    const int k = idx % 4; // E to H share the module of A to D
    Build_Short_CSS_message(k);
    // Bit k is the port of module k, so index 6 goes to bit 2. With no such port nothing is sent,
    // though the buffer has been brought up to date.
    if (Port p = c_.ports.port_of_bit(static_cast<std::uint16_t>(1u << k)))
        velk::stream_tx_puts(p, CSS_Short_data[k]);
}

void Reports::stat_send(Port port, int idx) {
    if (idx < 0 || idx >= 8) return;
    const UsrData& u = c_.nv.Usr_Data;
    // Both forms are built first, because the two stored port masks passed below select by port
    // and one announcement may need either.
    Build_CXnnnN_message(idx);
    Build_Channel_CSS_message(idx);
    host_replies::send_in_both_forms(c_.ports, port, u.cx_ports, u.css_ports, CXnnnN_data,
                                     CSS_Chan_data[idx]);
}

void Reports::send_Chan_Status(Port port, int idx) {
    // Only the channel's own status depends on the variant's channel count. The module message
    // goes out regardless, and a negative index is turned away by the range check in each callee.
    if (idx < Variant::kChannelCount) stat_send(port, idx);
    send_Backend_CSS(idx);
}

void Reports::chan_state_query(Port port, char letter) {
    if (!Variant::is_chan_letter(letter) || port == nullptr) return;
    const int idx = chan_to_idx(letter);
    Build_CXnnnN_message(idx);
    Build_Channel_CSS_message(idx);
    // The asking port gets one form only: CSS if its bit is set in css_ports, otherwise the CX
    // form.
    const bool css = (c_.ports.stream_to_ID(port) & c_.nv.Usr_Data.css_ports) != 0;
    velk::stream_tx_puts(port, css ? CSS_Chan_data[idx] : CXnnnN_data);
}

void Reports::chans_query(Port port) {
    const std::uint16_t b = c_.ports.stream_to_ID(port);
    if ((b & kChannelPorts) != 0) {
        // The mask test above has already limited the port to the four modules, so whatever is not
        // A, B or C must be D.
        const int k = b == kChanA ? 0 : b == kChanB ? 1 : b == kChanC ? 2 : 3;
        chan_state_query(port, idx_to_chan(k));
        // On a variant without the upper channels, chan_state_query rejects the letter and sends
        // nothing.
        chan_state_query(port, idx_to_chan(k + 4));
    } else if ((b & kHostPorts) != 0) {
        // A host on the CX form gets one line per LED channel, and one on the CSS form a single
        // line holding them all. Ports that are neither module nor host get no answer.
        if ((b & c_.nv.Usr_Data.css_ports) == 0) {
            for (int k = 0; k < Variant::kLedChannelCount; ++k)
                chan_state_query(port, Variant::chan_letter(k));
        } else {
            Build_Full_CSS_message();
            velk::stream_tx_puts(port, CSS_Full_data);
        }
    }
}

void Reports::send_CSS_report(Port port) {
    if (port == nullptr) return;
    const std::uint16_t b = c_.ports.stream_to_ID(port);
    if ((b & kChannelPorts) != 0) {
        const int k = b == kChanA ? 0 : b == kChanB ? 1 : b == kChanC ? 2 : 3;
        // A module needs the curve and current of its LED before the channel state, so the LED
        // data goes first. The record comes from the stored choice for this channel; one out of
        // range makes the text empty.
        Build_LED_data(LED_data, kLedDataSize, c_.nv.Usr_Data.led_of_chan[k]);
        velk::stream_tx_puts(port, LED_data);
        send_Backend_CSS(k);
    } else {
        Build_Full_CSS_message();
        velk::stream_tx_puts(port, CSS_Full_data);
    }
}

// The LAMS message is the LAM lines built so far, A to D, one after the
// other. Each line keeps a 10-byte slot, but a slot whose line is shorter
// (a label of fewer than three characters, or a channel whose LED has not
// arrived yet) is closed up rather than left with a zero byte in it, so a
// short or missing line never hides the channels behind it.
void Reports::rebuild_LAMS_message() {
    std::size_t n = 0;
    for (int k = 0; k < Variant::kLedChannelCount; ++k)
        for (std::size_t i = 0; i < kLamsSlot && LAM_string[k][i] != '\0'; ++i)
            LAMS_message[n++] = LAM_string[k][i];
    // Clearing the rest removes the tail of a longer earlier message and terminates this one. Four
    // full slots use 40 of the 42 bytes, so at least two zeros always remain, which the assertion
    // below guards.
    std::memset(LAMS_message + n, 0, kLamsSize - n);
}
static_assert(4 * Reports::kLamsSlot + 2 == Reports::kLamsSize);

void Reports::report_chan(Port port, int k) {
    if (k < 0 || k >= 4) return;
    const LedRecord* led = c_.chans.chan_led(k);
    // Without an LED record the line is still built, as "LAM:A:" and a newline: 7 characters where
    // a three-character label gives 10.
    const char* label = led != nullptr ? led->label : "";
    std::snprintf(LAM_string[k], kLamSize, "LAM:%c:%.3s\n", idx_to_chan(k), label);
    // The joined message is made from the stored lines, so it has to be rebuilt after this
    // channel's line changes and before anyone asks for it.
    rebuild_LAMS_message();
    c_.ports.multicast_puts(c_.ports.stream_to_ID(port), kHostPorts, LAM_string[k]);
}

void Reports::set_live(Port port, int on) {
    // The state is changed first, so the line sent next reports the new setting.
    host_replies::set_live(c_.ports, port, on);
    report(port, report_code::kLive);
}

// ------------------------------------------------------------ queries

void Reports::report(Port port, std::uint32_t codes) {
    host_replies::send_report(port, codes, kReportTable,
                              [this](Port to, Line line) { emit(to, line); });
}

void Reports::emit(Port port, Line line) {
    char buf[kReportLine];
    // Formats and sends in one go, so the loops below can reuse the same buffer for every line.
    auto put = [&](const char* fmt, auto... args) {
        std::snprintf(buf, sizeof buf, fmt, args...);
        velk::stream_tx_puts(port, buf);
    };
    const SysData& sys = c_.nv.Sys_Data;
    const UsrData& usr = c_.nv.Usr_Data;
    const UsageData& usage = c_.nv.Usage_Data;
    // The `*` precision in a printf format takes an int, hence the casts of the field lengths. The
    // precision also stops the read at the field's end, so a full field needs no terminator.
    const int field = static_cast<int>(kReportField);
    switch (line) {
    case Line::model:
        velk::stream_tx_puts(port, host_replies::model_line(static_cast<char>(sys.model)));
        break;
    case Line::live: velk::stream_tx_puts(port, host_replies::live_line(c_.ports, port)); break;
    case Line::made:
        // A first byte of 0xFF is reported as an unknown date. The cast matters: where plain char
        // is signed, that byte would compare as -1 and never equal 0xFF.
        if (static_cast<unsigned char>(sys.made[0]) == 0xFF)
            put("XMADE=%s\n", "Unknown");
        else
            put("XMADE=%.*s\n", static_cast<int>(kMadeLength), sys.made);
        break;
    // This code is accepted but has no text to send.
    case Line::mode: break;
    case Line::parser: c_.comms.report_parser(port); break;
    case Line::serial: put("XSERIAL=%.15s\n", sys.serial); break;
    case Line::fw_ver:
        put("XFW_VER=%d.%0d.%d\n", Variant::kVersionMajor, Variant::kVersionMinor,
            Variant::kVersionBuild);
        break;
    case Line::hw_ver: put("XHW_VER=%d\n", static_cast<int>(c_.HW_coding)); break;
    case Line::data_ver: velk::stream_tx_puts(port, "XDATA_VER=1.0\n"); break;
    case Line::pod_fw: put("XPOD_FW=%.*s\n", field, report_field(kPodFirmware)); break;
    case Line::fw_bak:
        // One line per module; the modules' texts occupy consecutive report fields from
        // kModuleFirmware on.
        for (int m = 0; m < Variant::kModules; ++m)
            put("XFW_BAK:%c=%.*s\n", Variant::chan_letter(m), field,
                report_field(kModuleFirmware + m));
        break;
    case Line::pod_hw: put("XPOD_HW=%.*s\n", field, report_field(kPodHardware)); break;
    // Sends what report_chan last put together and rebuilds nothing, so a channel not yet reported
    // since start-up is absent.
    case Line::lams: c_.ports.multicast_puts(c_.ports.stream_to_ID(port), 0, LAMS_message); break;
    case Line::lambdas:
        for (int r = 0; r < kCalibratedLeds; ++r)
            put("LAMBDA:%c%c=%.*s\n", record_letter(r), record_digit(r),
                static_cast<int>(kLabelLength), usr.led[r].label);
        break;
    case Line::currents:
        for (int r = 0; r < kCalibratedLeds; ++r)
            put("XAMP:%c%c=%d\n", record_letter(r), record_digit(r),
                static_cast<int>(sys.led_cal[r].amps));
        break;
    case Line::curves:
        for (int r = 0; r < kCalibratedLeds; ++r)
            put("XLIN:%c%c=%d\n", record_letter(r), record_digit(r),
                static_cast<int>(sys.led_cal[r].curve));
        break;
    case Line::usages:
        put("USAGE:A0=%ld\n", static_cast<long>(usage.led_usage[0]));
        for (int r = 1; r < kCalibratedLeds; ++r)
            put("USAGE:%c%c=%u\n", record_letter(r), record_digit(r),
                static_cast<unsigned>(usage.led_usage[r]));
        put("USAGE:SYS=%u\n", static_cast<unsigned>(usage.sys_usage));
        break;
    case Line::display:
        // Padded with zeros to three digits: a backlight of 7 is sent as VBL007.
        put("VBL%03d\n", static_cast<int>(usr.backlight));
        put("VCN%03d\n", static_cast<int>(usr.contrast));
        break;
    }
}

void Reports::report_option(Port port, std::uint16_t n) {
    if (port != nullptr) host_replies::report_option(port, c_.nv.Usr_Data.options, n);
}

void Reports::telemetry(Port port, int on) {
    host_replies::telemetry(c_.ports, port, on, {multicast_Temps, multicast_Volts});
}

} // namespace QV_CONTROLLER_NS
