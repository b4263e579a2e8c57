// The host command scanner of the four-channel controller: the rules both
// controllers share (host_rules.re) and the commands only this one has.
//
// re2c turns this file into qV_Commands_server.hpp at build time. The scanner
// is a template over its operations so that it carries no dependency on the
// rest of the image: the image instantiates it with itself, tests with a fake
// that records the calls. `Ops` provides the type `Port` and the operations
// listed once as HostOperations in host_operations7k.hpp; every operation takes
// the requesting port first.
//
// How a line is read:
// - At each position all rules are tried at once and the longest complete
//   command wins. A longer command that fails part-way therefore falls back
//   to the longest shorter command at the same start ("CSSASN" is "CSS", that
//   is select S), and when nothing matches one byte is dropped, so commands
//   are found inside noise and blanks, TABs, CRs and LFs separate commands
//   without a rule of their own.
// - Arguments sit at fixed distances from the first byte of their command
//   (`c.text(k)`, `c.byte(k)`, `c.number(k)`); numbers end at the first
//   non-digit, texts at the first CR or LF.
// - A cut command replaces the byte behind its argument with a zero so the
//   operation sees a terminated text, and scanning resumes behind that byte;
//   when that byte was the end of the line, scanning ends.
// - Nothing outside the line is ever read: no rule crosses its zero byte.
#pragma once
#include "controller7k/variant/controller_ns.hpp"
#include <cstdint>

#include "host_grammar/command_codes.hpp"
#include "controller7k/host_grammar/host_operations7k.hpp"
#include "velk/text.hpp"

namespace QV_CONTROLLER_NS {

template <HostOperations Ops>
void scan(Ops& ops, typename Ops::Port port, char* line) {
    ops.rx_data(port);

    unsigned char* cur = reinterpret_cast<unsigned char*>(line);
    unsigned char* mar = cur;

    namespace rc = report_code;
    namespace mc = motor_code;
    namespace mr = motor_report_mode;
    namespace sc = store_code;
    namespace pm = parser_mode;

    for (;;) {
        const velk::scanned_command c(cur); // the scan start of this command
        /*!re2c
        re2c:define:YYCTYPE = "unsigned char";
        re2c:define:YYCURSOR = cur;
        re2c:define:YYMARKER = mar;
        re2c:yyfill:enable = 0;

        x  = [A-HNST];        // channel letter
        l  = [A-D];           // LED channel letter
        p  = [0-3];           // LED position
        sl = [SX];            // selection
        o  = [NF];            // on/off
        d  = [0-9];
        n  = d+;
        h  = [0-9A-F];
        wc = [A-Za-z0-9 ];    // one label character
        w  = wc+;
        q  = [ABPV];          // port letter
        f  = [?A-HNST];       // fan letter
        t  = [^\r\n\x00]+;    // text up to the line end
        g  = x sl o n;        // one CSS group

        !include "host_rules.re";

        // Channel switching and levels, controller7k only.
        "C" x d d d o    { ops.set_chan_state_from_backend(port, c.byte(1), c.byte(5), c.number16(2)); continue; }
        "AN" x o         { ops.set_Analogue_Control(port, c.byte(2), c.byte(3) == 'N' ? 1 : 0); continue; }
        "TTL" x o        { ops.set_TTL_Control(port, c.byte(3), c.byte(4) == 'N' ? 1 : 0); continue; }

        // Queries.
        "CURVES"         { ops.report(port, rc::kCurves); continue; }
        "MODE"           { ops.report(port, rc::kNothing); continue; }
        "XMADE"          { ops.report(port, rc::kMade); continue; }
        "XLIVE"          { ops.report(port, rc::kLive); continue; }
        "XMODE"          { ops.report(port, rc::kParserMode); continue; } // "XMODEL" is longer
        "XFW_BAK:" l     { ops.report(port, rc::kModuleFirmware); continue; }

        // Settings, presets and installation.
        "PRESET:" n      { ops.load_preset(port, c.number16(7)); continue; }
        "PRESAV:" n      { ops.save_preset(port, c.number16(7)); continue; }
        "LOAD:" w        { velk::cut_argument(cur); ops.load_LED(port, c.text(5)); continue; }
        "XLABEL:" l p "=" t { velk::cut_argument(cur); ops.set_LED_label(port, c.byte(7), c.byte(8), c.text(10)); continue; }
        "XUSAGE:" l p "=" n { ops.set_usage(port, c.byte(7), c.byte(8), c.number(10)); continue; }
        "XUSAGE:SYS=" n  { ops.set_usage(port, 'S', 'Y', c.number(11)); continue; }
        "XFACTORY"       { ops.restore_factory_settings(port); continue; }
        "XPOD_FW=" t     { ops.store(port, sc::kPodFirmware, c.text(8)); continue; }
        "XPOD_HW=" t     { ops.store(port, sc::kPodHardware, c.text(8)); continue; }
        "XFW_BAK:" l "=" t { ops.store(port, sc::kModuleFirmware, c.text(8)); continue; }
        "MODE:" w        { velk::cut_argument(cur); ops.set_Mode(port, c.text(5)); continue; }
        "OFB=NO"         { ops.set_OptoFB(port, 0); continue; }
        "OFB=YES"        { ops.set_OptoFB(port, 1); continue; }

        // Factory commands; the operations check the factory lock.
        "XAMPS:" l p "=" n  { ops.set_LED_amps(port, c.byte(6), c.byte(7), c.number16(9)); continue; }
        "XLIN:" l p "=" d   { ops.set_LED_curve(port, c.byte(5), c.byte(6), c.byte(8)); continue; }
        "XPOS:" x "+"    { ops.motor_move(port, c.byte(5), mc::kStepUp, 0); continue; }
        "XPOS:" x "-"    { ops.motor_move(port, c.byte(5), mc::kStepDown, 0); continue; }
        "XPOS:" x "."    { ops.motor_move(port, c.byte(5), mc::kStop, 0); continue; }
        "XPOS:" x ":" n  { ops.motor_move(port, c.byte(5), mc::kGoto, c.number16(7)); continue; }
        "XPOS:" x "<"    { ops.motor_move(port, c.byte(5), mc::kHomeSlow, 0); continue; }
        "XPOS:" x "<<"   { ops.motor_move(port, c.byte(5), mc::kHomeFast, 0); continue; }
        "XPOS:" x ">"    { ops.motor_move(port, c.byte(5), mc::kEndSlow, 0); continue; }
        "XPOS:" x ">>"   { ops.motor_move(port, c.byte(5), mc::kEndFast, 0); continue; }
        "XPOS:" x "?"    { ops.motor_report(port, c.byte(5), mr::kOnce); continue; }
        "XPOS:" x "?+"   { ops.motor_report(port, c.byte(5), mr::kFollow); continue; }
        "XPOS:" x "X"    { ops.motor_report(port, c.byte(5), mr::kOff); continue; }
        "XPOSSET:" l p   { ops.motor_set(port, c.byte(8), c.byte(9)); continue; }
        "XPOSSET:" l p ":" n { ops.motor_set_val(port, c.byte(8), c.byte(9), c.number16(11)); continue; }
        "XPOSRESET:" x   { ops.motor_reset(port, c.byte(10)); continue; }

        // Positioners, not gated.
        "XPOS?"          { ops.report_motors(port); continue; }
        "XPOSMAX:" l     { ops.motor_max(port, c.byte(8)); continue; }
        "XPOSCLK:" n     { ops.motor_clock(port, c.number16(8)); continue; }
        "PARK"           { ops.park(port); continue; }

        // Lines in the backend modules' style.
        "TL" x "=" n     { velk::cut_argument(cur); ops.store_temp(port, c.byte(2), 'L', c.text(4)); continue; }
        "TP" x "=" n     { velk::cut_argument(cur); ops.store_temp(port, c.byte(2), 'P', c.text(4)); continue; }
        "TS" x "=" n     { velk::cut_argument(cur); ops.store_temp(port, c.byte(2), 'S', c.text(4)); continue; }
        "TV" x "=" n     { velk::cut_argument(cur); ops.store_volts(port, c.byte(2), c.text(4)); continue; }
        "TE" [AC] "=" n  { velk::cut_argument(cur); ops.store_temp(port, c.byte(2), 'E', c.text(4)); continue; }
        "F" f o          { ops.set_fan(port, c.byte(1), c.byte(2)); continue; }
        "FUNC:" x ":" t  { velk::cut_argument(cur); ops.func_generator(port, c.byte(5), c.text(7)); continue; }

        // Accepted and ignored. "AT" swallows the rest of the line, commands
        // included, but not what follows a CR or LF inside it.
        "AT" [^\r\n\x00]*             { continue; }
        "XDBG" | "XDBG=0x" h{8}       { continue; }
        "XUSE" | "XUSE=0x" h{8}       { continue; }
        "XRADC?" | "XRADC" [A-Za-z]+  { continue; }
        */
    }
}

} // namespace QV_CONTROLLER_NS
