// The module line scanner of the controller: every message a channel module
// sends that the controller acts on, one rule each.
//
// re2c turns this file into Backend_server.hpp at build time. Like the host
// scanner it is a template over its operations: the image instantiates it
// with its own components, tests with a fake that records the calls. `Ops`
// provides the type `Port` and the operations listed once as
// ModuleOperations in module_operations.hpp; every operation takes the
// module's port first.
//
// How a line is read:
// - At each position all rules are tried at once; when one matches
//   completely its operation runs and scanning goes on behind it, when none
//   does one byte is dropped. Blanks, TABs, CRs and LFs separate messages.
// - No message is the beginning of another one, so a message that fails
//   part-way never becomes a shorter message: "TL?=300" is dropped byte by
//   byte, and "CA050N" (a module's status line) is not "C" x o.
// - Arguments sit at fixed distances from the first byte of their message.
//   A cut message replaces the byte behind its argument with a zero so the
//   operation sees a terminated text, and scanning resumes behind that byte.
// - Nothing outside the line is ever read: no rule crosses its zero byte.
#pragma once
#include "controller7k/variant/controller_ns.hpp"
#include <cstdint>

#include "host_grammar/command_codes.hpp"
#include "module_link/module_operations.hpp"
#include "velk/text.hpp"

namespace QV_CONTROLLER_NS {

template <ModuleOperations Ops>
void Backend_server_scan(Ops& ops, typename Ops::Port port, char* line) {
    unsigned char* cur = reinterpret_cast<unsigned char*>(line);
    unsigned char* mar = cur;

    for (;;) {
        const velk::scanned_command c(cur); // the first byte of this message
        /*!re2c
        re2c:define:YYCTYPE = "unsigned char";
        re2c:define:YYCURSOR = cur;
        re2c:define:YYMARKER = mar;
        re2c:yyfill:enable = 0;

        x = [A-HN];           // channel letter; N names channel A
        l = [A-D];            // LED channel letter
        o = [NF];             // on/off
        n = [0-9]+;
        f = [?A-HN];          // fan letter: a module that has no letter yet sends '?'
        t = [^\r\n\x00]+;     // text up to the line end

        "\x00"           { return; }
        *                { continue; }
        [ \t]+           { continue; }
        [\r\n]+          { continue; }

        // The module's view of its channel: its trigger inputs and its own switching.
        "C" x o          { ops.indicate_chan_OnOff(port, c.byte(1), c.byte(2)); continue; }
        "T" x o          { ops.indicate_TTL_OnOff(port, c.byte(1), c.byte(2)); continue; }

        // Cooling and measurements.
        "F" f o          { ops.set_fan(port, c.byte(1), c.byte(2)); continue; }
        "TL" x "=" n     { velk::cut_argument(cur); ops.store_temp(port, c.byte(2), 'L', c.text(4)); continue; }
        "TP" x "=" n     { velk::cut_argument(cur); ops.store_temp(port, c.byte(2), 'P', c.text(4)); continue; }
        "TS" x "=" n     { velk::cut_argument(cur); ops.store_temp(port, c.byte(2), 'S', c.text(4)); continue; }
        "TV" x "=" n     { velk::cut_argument(cur); ops.store_volts(port, c.byte(2), c.text(4)); continue; }
        "FUNC:" x ":" t  { velk::cut_argument(cur); ops.func_generator(port, c.byte(5), c.text(7)); continue; }

        // Identity and state requests of a module.
        "XFW_BAK:" l "=" t { velk::cut_argument(cur); ops.store(port, store_code::kModuleFirmware, c.text(8)); continue; }
        "XREAD"          { ops.report(port, report_code::kModuleRead); continue; }
        // A module asks for its state after its own reset, which the
        // controller does not otherwise notice.
        "CSS?"           { ops.send_CSS_report(port); continue; }
        */
    }
}

} // namespace QV_CONTROLLER_NS
