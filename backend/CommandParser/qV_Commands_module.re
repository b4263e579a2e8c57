// The module's command scanner: every command its controller may send, one
// rule each, in the order of the command tables.
//
// re2c turns this file into qV_Commands_module.hpp at build time. The scanner
// is a template over its operations: the image instantiates it with its own
// components, tests and the fuzz driver with a fake that records the calls.
// `Ops` provides the type `Port` and every operation CommandOperations
// (command_operations.hpp) lists; every operation takes the requesting port
// first.
//
// How a line is read:
// - At each position all rules are tried at once and the longest complete
//   command wins; a longer command that fails part-way falls back to the
//   longest shorter one at the same start ("CSSASN050" without its Ext group
//   is "CSS", selecting S), and where nothing matches one byte is skipped, so
//   commands are found inside noise and need no separators.
// - Arguments sit at fixed distances from the first byte of their command.
//   Nothing is cut: a number ends at its first non-digit, and the state-line
//   parser reads its groups up to the first byte that is not a group.
// - Nothing outside the line is ever read: no rule crosses its zero byte.
#pragma once
#include <cstdint>

#include "backend/CommandParser/command_operations.hpp"
#include "velk/text.hpp"

namespace backend {

// What the report command asks for: the two version lines, or nothing (bit 7).
namespace scan_report {
inline constexpr std::uint8_t kVersions = 3;
inline constexpr std::uint8_t kCurrents = 128;
} // namespace scan_report

template <CommandOperations Ops>
void scan(Ops& ops, typename Ops::Port port, char* line) {
    unsigned char* cur = reinterpret_cast<unsigned char*>(line);
    unsigned char* mar = cur;

    for (;;) {
        const velk::scanned_command c(cur); // the first byte of this command
        /*!re2c
        re2c:define:YYCTYPE = "unsigned char";
        re2c:define:YYCURSOR = cur;
        re2c:define:YYMARKER = mar;
        re2c:yyfill:enable = 0;

        x  = [A-HST];         // channel letter
        p  = [0-3];           // LED position
        sl = [SX];            // selection
        o  = [NF];            // on/off
        d  = [0-9];
        n  = d+;
        m  = [#+*-];          // trigger mode: follow, rising, falling, both
        t  = [ 0-9A-Za-z]+;   // text: spaces, digits, letters
        lg = [A-D] sl o n;    // LED group of a state line
        eg = [E-H] sl o n;    // Ext group of a state line

        "\x00" { return; }
        *      { continue; }

        // Channel state and switching.
        "C?"             { ops.chans_query(port); continue; }
        "C" x "?"        { ops.chan_state_query(port, c.byte(1)); continue; }
        "C" x "N"        { ops.set_chan_on(port, c.byte(1)); continue; }
        "C" x "F"        { ops.set_chan_off(port, c.byte(1)); continue; }
        "C" x "P"        { ops.pulse_chan(port, c.byte(1)); continue; }
        "C" x "S"        { ops.select_chan(port, c.byte(1)); continue; }
        "C" x "X"        { ops.deselect_chan(port, c.byte(1)); continue; }
        "C" x "I" n      { ops.set_chan_level(port, c.byte(1), c.number8(3)); continue; }
        "C" x d d d o    { ops.set_chan(port, c.byte(1), c.text(2), c.byte(5)); continue; }
        "CSS" lg eg      { ops.parse_CSS(port, c.text(3)); continue; }
        "CX" | "CZ"      { ops.arm_none(port); continue; }
        "CURRENTS"       { ops.report(port, scan_report::kCurrents); continue; }

        // Triggers, analogue control and sequences.
        "A" x m          { ops.arm_trigger(port, c.byte(1), c.byte(2)); continue; }
        "AX" | "AZ"      { ops.arm_none(port); continue; }
        "A?"             { continue; }
        "AN" x o         { ops.set_Analogue_Control(port, c.byte(2), c.byte(3) == 'N'); continue; }
        "AP" n           { continue; }
        "SQ" m           { ops.arm_seq(port, c.byte(2)); continue; }
        "SQ" (x | "0") d* { ops.seq_append(port, c.byte(2), c.number(3)); continue; }
        "SQX" | "SQZ"    { ops.arm_none(port); continue; }
        "STOP"           { ops.stop(port); continue; }
        "RESET"          { ops.reset(port); continue; }

        // Telemetry, LED position, function generator.
        "T?"             { ops.telemetry(port, 1); continue; }
        "TX"             { ops.telemetry(port, 0); continue; }
        "LED" p          { ops.select_LED(port, c.byte(3)); continue; }
        "FUNC:" x ":" t  { ops.func_generator(port, c.byte(5), c.text(7)); continue; }

        // Identity and LED data.
        "XVER" | "XREAD" { ops.report(port, scan_report::kVersions); continue; }
        "XAMPS:" p "=" n { ops.set_LED_amps(port, c.byte(6), c.number16(8)); continue; }
        "XLIN:" p "=" d  { ops.set_LED_curve(port, c.byte(5), static_cast<std::uint8_t>(c.byte(7) - '0')); continue; }
        "XLABEL:" p "=" t { ops.set_LED_label(port, c.byte(7), c.text(9)); continue; }
        "XSETLAM:" x "=" n ":" t { ops.set_LAM(port, c.byte(8), c.text(10)); continue; }
        "XRADC?" | "XRADC" [A-Za-z]+ { continue; }

        // The controller sends every label change to its modules too. The
        // module has no use for it, and a label such as "CAF" or "-T?" must
        // not be taken for a command, so the whole line is consumed, whatever
        // bytes the label holds.
        "LAMBDA:" [A-D] p "=" [^\x00\r\n]* { continue; }
        */
    }
}

} // namespace backend
