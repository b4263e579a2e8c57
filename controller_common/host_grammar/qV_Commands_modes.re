// The two keyword scanners of a host port in monitor mode and in
// diagnostics mode.
//
// re2c turns this file into qV_Commands_modes.hpp at build time. Like the host
// command scanner they are templates over their operations, listed once as
// ModeOperations in host_operations.hpp.
//
// A keyword is upper case and is found wherever it starts, also inside other
// text ("XQUIT" quits); every other byte is skipped one at a time, which also
// skips the separators and every byte below TAB or above 'X'. Several keywords
// in one line run in turn. The line is only read, never changed.
#pragma once
#include "controller_image.hpp"
#include <cstdint>

#include "host_grammar/command_codes.hpp"
#include "host_grammar/host_operations.hpp"

namespace QV_CONTROLLER_NS {

template <ModeOperations Ops>
void Monitor_scan(Ops& ops, typename Ops::Port port, const char* line) {
    const unsigned char* cur = reinterpret_cast<const unsigned char*>(line);
    const unsigned char* mar = cur;
    for (;;) {
        /*!re2c
        re2c:define:YYCTYPE = "unsigned char";
        re2c:define:YYCURSOR = cur;
        re2c:define:YYMARKER = mar;
        re2c:yyfill:enable = 0;

        "\x00"    { return; }
        *         { continue; }

        "HELP"    { ops.monitor_help(port); continue; }
        "DIAG"    { ops.select_parser(port, parser_mode::kDiagnostics); continue; }
        "NORMAL"  { ops.select_parser(port, parser_mode::kNormal); continue; }
        "QUIT"    { ops.select_parser(port, parser_mode::kNormal); continue; }
        "XMODE"   { ops.report_parser(port); continue; }
        // Hands the chip to the system bootloader where the image has one.
        "BOOTLOADER:" [SU] { ops.bootloader(port, static_cast<char>(cur[-1])); continue; }
        */
    }
}

template <ModeOperations Ops>
void Diag_scan(Ops& ops, typename Ops::Port port, const char* line) {
    const unsigned char* cur = reinterpret_cast<const unsigned char*>(line);
    const unsigned char* mar = cur;
    const unsigned char* s = cur; // first byte of the keyword
    for (;;) {
        s = cur;
        /*!re2c
        re2c:define:YYCTYPE = "unsigned char";
        re2c:define:YYCURSOR = cur;
        re2c:define:YYMARKER = mar;
        re2c:yyfill:enable = 0;

        tag = [A-Za-z];   // the tag table itself is the operations' business

        "\x00"        { return; }
        *             { continue; }

        "HELP"        { ops.diag_help(port); continue; }
        "QUIT"        { ops.select_parser(port, parser_mode::kNormal); continue; }
        "MONITOR"     { ops.select_parser(port, parser_mode::kMonitor); continue; }
        "XMODE"       { ops.report_parser(port); continue; }
        "SHOW:" tag   { ops.diag_show(port, static_cast<char>(s[5])); continue; }
        "HIDE:" tag   { ops.diag_hide(port, static_cast<char>(s[5])); continue; }
        */
    }
}

} // namespace QV_CONTROLLER_NS
