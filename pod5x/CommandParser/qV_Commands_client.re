// The three-channel pod's scanner of the lines its controller sends: the
// controller's report lines and the host commands of the three-channel
// language, one rule each. Most host commands are accepted and change
// nothing in the pod.
//
// re2c turns this file into qV_Commands_client.hpp at build time. It reads a
// line as the four-channel pod's scanner does: at each position the longest
// complete rule wins (of rules of equal length the first), a longer rule
// that fails part-way falls back to the longest shorter one, and where
// nothing matches one byte is skipped. Nothing outside the line is read: no
// rule crosses its zero byte, and the operations get the end of every list
// they are handed.
#pragma once
#include <cstdint>

#include "velk/text.hpp"

namespace pod5x {

namespace report_mask {
inline constexpr std::uint8_t kModel = 1;
inline constexpr std::uint8_t kSerial = 2;
inline constexpr std::uint8_t kVersion = 4;
inline constexpr std::uint8_t kFirmware = 8;
inline constexpr std::uint8_t kHardware = 16;
inline constexpr std::uint8_t kRead = 32;
inline constexpr std::uint8_t kLambdas = 64;
} // namespace report_mask

enum class StoreKind : std::uint8_t { model, serial, firmware, hardware, data };

template <class Ops>
void scan_client(Ops& ops, typename Ops::Port port, char* line) {
    unsigned char* cur = reinterpret_cast<unsigned char*>(line);
    unsigned char* mar = cur;
    namespace rm = report_mask;

    for (;;) {
        const velk::scanned_command c(cur);
        const char* const at = reinterpret_cast<const char*>(cur);
        /*!re2c
        re2c:define:YYCTYPE = "unsigned char";
        re2c:define:YYCURSOR = cur;
        re2c:define:YYMARKER = mar;
        re2c:yyfill:enable = 0;

        x  = [ABCST];         // channel letter
        l  = [A-D];           // label record
        d  = [0-9];
        n  = d+;
        t  = [^\r\n\x00]+;    // text up to the line end
        g  = [A-C] [SX] [NF] n; // one channel state group

        "\x00" { return; }
        *      { continue; }

        // Channel state reports. "CSS" without one complete group is "C" "S"
        // "S", selecting the simultaneous channel.
        "CSS" g+         { ops.parse_CSS(port, at + 3, reinterpret_cast<const char*>(cur)); continue; }
        "CSS?" | "CSX"   { continue; }

        // Host commands the pod mirrors.
        "C?"             { ops.chans_query(port); continue; }
        "C" x "?"        { ops.chan_state_query(port, c.byte(1)); continue; }
        "C" x "N"        { ops.set_chan_on(port, c.byte(1)); continue; }
        "C" x "F"        { ops.set_chan_off(port, c.byte(1)); continue; }
        "C" x "+"        { ops.inc_chan_level(port, c.byte(1)); continue; }
        "C" x "-"        { ops.dec_chan_level(port, c.byte(1)); continue; }
        "C" x "I" n      { ops.set_chan_level(port, c.byte(1), c.number(3)); continue; }
        "C" x n "N"      { ops.set_chan_level(port, c.byte(1), c.number(2)); ops.set_chan_on(port, c.byte(1)); continue; }
        "C" x n "F"      { ops.set_chan_level(port, c.byte(1), c.number(2)); ops.set_chan_off(port, c.byte(1)); continue; }
        "C" x "S"        { ops.select_chan(port, c.byte(1)); continue; }
        "C" x "X"        { ops.deselect_chan(port, c.byte(1)); continue; }
        "C" x "P" | "CX" | "CZ" | "AX" | "AZ" | "SQX" { continue; }
        "A" x [#*+\-] | "SQ" [#*+\-] | "SQ0" | "SQ" x d* { continue; }

        // Labels; wavelength lines are taken and shown nowhere.
        "LAM:" l ":" t   { ops.store_LAM(port, c.byte(4), c.text(6)); continue; }
        "LAMBDA:" x [1-4] "=" n { continue; }
        "XSETLAM:" x "=" n ":" t { ops.set_LAM(port, c.byte(8), c.number(10), c.text(10)); continue; }

        // Temperatures, voltages, usage.
        "TL" x n         { ops.store_Temp(port, 'L', c.byte(2), c.number(3)); continue; }
        "TS" x n         { ops.store_Temp(port, 'S', c.byte(2), c.number(3)); continue; }
        "TV" x n         { ops.store_Volts(port, c.byte(2), c.number(3)); continue; }
        "VU" x n         { ops.set_usage(port, c.byte(2), c.text(3)); continue; }

        // Display settings, the key lock, the controller writing its memory.
        "VBL+"           { ops.inc_backlight(port); continue; }
        "VBL-"           { ops.dec_backlight(port); continue; }
        "VBL" n          { ops.set_backlight(port, c.number(3)); continue; }
        "VCN+"           { ops.inc_contrast(port); continue; }
        "VCN-"           { ops.dec_contrast(port); continue; }
        "VCN" n          { ops.set_contrast(port, c.number(3)); continue; }
        "VW"             { ops.writing_NV(port); continue; }
        "PORT:" [^\n\x00] "=ON"  { ops.set_port(port, 1); continue; }
        "PORT:" [^\n\x00] "=OFF" { ops.set_port(port, 0); continue; }
        "PORT:" [^\n\x00] "?"    { ops.set_port(port, 63); continue; }

        // Identity texts, and the questions the controller puts to the pod.
        "XMODEL=" t      { ops.store(port, StoreKind::model, c.text(7)); continue; }
        "XSERIAL=" t     { ops.store(port, StoreKind::serial, c.text(8)); continue; }
        "XFW_VER=" t     { ops.store(port, StoreKind::firmware, c.text(8)); continue; }
        "XVER=" t        { ops.store(port, StoreKind::firmware, c.text(5)); continue; }
        "XHW_VER=" t     { ops.store(port, StoreKind::hardware, c.text(8)); continue; }
        "XDATA_VER=" t   { ops.store(port, StoreKind::data, c.text(10)); continue; }
        "XMODEL"         { ops.report(port, rm::kModel); continue; }
        "XSERIAL"        { ops.report(port, rm::kSerial); continue; }
        "XFW_VER"        { ops.report(port, rm::kFirmware); continue; }
        "XHW_VER"        { ops.report(port, rm::kHardware); continue; }
        "XVER"           { ops.report(port, rm::kVersion); continue; }
        "XREAD"          { ops.report(port, rm::kRead); continue; }
        "LAMS"           { ops.report(port, rm::kLambdas); continue; }

        // Accepted and ignored.
        "XCOMMIT" | "SAVE" | "QUIT" | "RESET" | "STOP" { continue; }
        */
    }
}

} // namespace pod5x
