// The pod's scanner of the lines its controller sends: the controller's
// report lines and every host command, one rule each. Most host commands
// are accepted and change nothing in the pod.
//
// re2c turns this file into qV_Commands_client.hpp at build time. Like the
// controller's scanner it is a template over its operations (`Ops` provides
// the type `Port` and one member per operation), and it reads a line the
// same way: at each position the longest complete rule wins, a longer rule
// that fails part-way falls back to the longest shorter one, and where
// nothing matches one byte is skipped, so keywords are found anywhere in a
// line. Texts run to the line's end and keep its carriage return. Nothing
// outside the line is ever read: no rule crosses its zero byte, and the
// operations get the end of every list they are handed.
#pragma once
#include <cstdint>

#include "velk/text.hpp"

namespace pod7k {

namespace report_mask {
inline constexpr std::uint8_t kModel = 1;
inline constexpr std::uint8_t kSerial = 2;
inline constexpr std::uint8_t kVersion = 4;
inline constexpr std::uint8_t kFirmware = 8;
inline constexpr std::uint8_t kHardware = 16;
inline constexpr std::uint8_t kRead = 59;
} // namespace report_mask

enum class StoreKind : std::uint8_t { model, serial, firmware, hardware, backend, none };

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

        x  = [A-HNST];        // channel letter
        l  = [A-D];           // LED channel letter
        p  = [0-3];           // LED position
        sl = [SX];
        o  = [NF];
        d  = [0-9];
        n  = d+;
        h  = [0-9A-F];
        t  = [^\r\n\x00]+;    // text up to the line end
        g  = [A-H] sl o n;    // one channel state group
        m  = [A-H] n;         // one level group

        "\x00" { return; }
        *      { continue; }

        // Channel state and level reports; a report without one complete
        // group changes nothing (it is not the command "C" "S" "S").
        "CSS" g+         { ops.parse_CSS(port, at + 3, reinterpret_cast<const char*>(cur)); continue; }
        "CSM" m+         { ops.parse_CSM(port, at + 3, reinterpret_cast<const char*>(cur)); continue; }
        "CSS" | "CSM" | "CSS?" | "CSM?" | "CSX" { continue; }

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
        "C" x "P" | "CX" | "CZ" { continue; }
        "AN" x "N"       { ops.set_Analogue_Control(port, c.byte(2), 1); continue; }
        "AN" x "F"       { ops.set_Analogue_Control(port, c.byte(2), 0); continue; }
        "A?" | "A" [A-HST] [#*+\-] | "AN" [#*+\-] | "AP" n | "AX" | "AZ" { continue; }

        // LEDs and their labels.
        "LAM:" l ":" t   { ops.store_LAM(port, c.byte(4), c.text(6)); continue; }
        "LAMBDA:" l p "=" n { ops.store_lambda(port, c.byte(7), c.byte(8), c.number(10)); continue; }
        "Lambda" [^\r\n\x00]* { continue; }
        "XSETLAM:" x "=" n ":" [A-Za-z0-9 ]+ { ops.set_LAM(port, c.byte(8), c.text(10)); continue; }

        // Temperatures, voltages, usage.
        "TEA=" n         { ops.store_Temp(port, 'E', 'A', c.number(4)); continue; }
        "TEC=" n         { ops.store_Temp(port, 'E', 'C', c.number(4)); continue; }
        "TL" x "=" n     { ops.store_Temp(port, 'L', c.byte(2), c.number(4)); continue; }
        "TS" x "=" n     { ops.store_Temp(port, 'S', c.byte(2), c.number(4)); continue; }
        "TP" x "=" n     { ops.store_Temp(port, 'P', c.byte(2), c.number(4)); continue; }
        "TV" x "=" n     { ops.store_Volts(port, c.byte(2), c.number(4)); continue; }
        "VU" x n         { ops.set_usage(port, c.byte(2), c.text(3)); continue; }

        // Display settings and the key lock.
        "VBL+"           { ops.inc_backlight(port); continue; }
        "VBL-"           { ops.dec_backlight(port); continue; }
        "VBL" n          { ops.set_backlight(port, c.number(3)); continue; }
        "VCN+"           { ops.inc_contrast(port); continue; }
        "VCN-"           { ops.dec_contrast(port); continue; }
        "VCN" n          { ops.set_contrast(port, c.number(3)); continue; }
        "PORT:" [^\n\x00] "=ON"  { ops.set_port(port, 1); continue; }
        "PORT:" [^\n\x00] "=OFF" { ops.set_port(port, 0); continue; }
        "PORT:" [^\n\x00] "?"    { ops.set_port(port, 63); continue; }

        // Identity texts, and the questions the controller puts to the pod.
        "XMODEL=" t      { ops.store(port, StoreKind::model, c.text(7)); continue; }
        "XSERIAL=" t     { ops.store(port, StoreKind::serial, c.text(8)); continue; }
        "XFW_VER=" t     { ops.store(port, StoreKind::firmware, c.text(8)); continue; }
        "XHW_VER=" t     { ops.store(port, StoreKind::hardware, c.text(8)); continue; }
        "XVER=" t        { ops.store(port, StoreKind::none, c.text(5)); continue; }
        "XFW_BAK:" l "=" t { ops.store(port, StoreKind::backend, c.text(8)); continue; }
        "XMODEL"         { ops.report(port, rm::kModel); continue; }
        "XFW_VER"        { ops.report(port, rm::kFirmware); continue; }
        "XVER"           { ops.report(port, rm::kVersion); continue; }
        "XHW_VER"        { ops.report(port, rm::kHardware); continue; }
        "XSERIAL"        { continue; }
        "XREAD"          { ops.report(port, rm::kRead); continue; }

        // Accepted and ignored.
        "XCOMMIT" | "XDBG=0x" h{8} | "XUSE=0x" h{8} | "XLIVE=NO" | "XLIVE=YES" { continue; }
        "XRADC" [A-Za-z]+ | "XRADC?" | "XVIRGIN" { continue; }
        "QUIT" | "RESET" | "STOP" | "SAVE" { continue; }
        "SQ" [#*+\-] | "SQ0" | "SQ" x d* | "SQX" | "SQZ" { continue; }
        */
    }
}

} // namespace pod7k
