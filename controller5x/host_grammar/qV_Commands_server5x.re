// The host command scanner of the three-channel controller: the rules both
// controllers share (host_rules.re, read as that file says), this
// controller's own commands, and the four-channel controller's commands that
// this one does not have.
//
// Those absent commands are still read whole and do nothing, and so is the
// keyword of one whose argument does not fit. Left to the
// byte-by-byte fallback, their bytes would hold commands that act: a
// "PRESET:" or "XPOSRESET:" line would restart the controller through the
// "RESET" inside it, "XPOS:C?" would answer "C?", and a label or text
// argument ("XLABEL:A0=CAN", "MODE:CAN") would run what it spells. The
// patterns that the four-channel controller only accepts and ignores ("AT",
// "XDBG", "XUSE", "XRADC") are not read here: their bytes are scanned as
// commands.
#pragma once
#include <cstdint>

#include "host_grammar/command_codes.hpp"
#include "host_grammar/host_operations5x.hpp"
#include "query_codes.hpp"
#include "velk/text.hpp"

namespace controller5x {

template <Host5xOperations Ops>
void scan(Ops& ops, typename Ops::Port port, char* line) {
    ops.rx_data(port);

    unsigned char* cur = reinterpret_cast<unsigned char*>(line);
    unsigned char* mar = cur;

    namespace rc = query_code;
    namespace sc = store_code;
    namespace pm = parser_mode;

    for (;;) {
        const velk::scanned_command c(cur); // the scan start of this command
        /*!re2c
        re2c:define:YYCTYPE = "unsigned char";
        re2c:define:YYCURSOR = cur;
        re2c:define:YYMARKER = mar;
        re2c:yyfill:enable = 0;

        x  = [ABCST];         // channel letter
        sl = [SX];            // selection
        o  = [NF];            // on/off
        d  = [0-9];
        n  = d+;
        h  = [0-9A-F];
        wc = [A-Za-z0-9 ];    // one label character
        w  = wc+;
        q  = [ABPV];          // port letter
        t  = [^\r\n\x00]+;    // text up to the line end
        g  = x sl o n;        // one CSS group
        lab = [^\r\n\x00]*;    // a label: six characters are kept, the rest is read with it

        // Ahead of the shared rules: "CSX" is also "C" x "X".
        "CSX"            { ops.exit_simultaneous(port); continue; }

        !include "host_rules.re";

        "XSETLAM:" x "=" n (":" lab)? { ops.set_LAM(port, c.byte(8), c.text(10)); continue; }
        "XPOD_VER=" t    { ops.store(port, sc::kPodFirmware, c.text(9)); continue; }

        // The four-channel controller's own commands, read and dropped.
        fx = [A-HNST];        // its channel letters
        fl = [A-D];           // its LED channel letters
        fp = [0-3];           // its LED positions
        ff = [?A-HNST];       // its fan letters
        "C" fx d d d o | "AN" fx o | "TTL" fx o                      { continue; }
        "CURVES" | "MODE" | "XMADE" | "XLIVE" | "XMODE" | "XFW_BAK:" fl { continue; }
        "PRESET:" n | "PRESAV:" n | "LOAD:" w | "XFACTORY"           { continue; }
        "XLABEL:" fl fp "=" t | "XUSAGE:" fl fp "=" n | "XUSAGE:SYS=" n { continue; }
        "XPOD_FW=" t | "XPOD_HW=" t | "XFW_BAK:" fl "=" t            { continue; }
        "MODE:" w | "OFB=NO" | "OFB=YES"                             { continue; }
        "XAMPS:" fl fp "=" n | "XLIN:" fl fp "=" d                   { continue; }
        "XPOS:" fx ("+" | "-" | "." | ":" n | "<" | "<<" | ">" | ">>" | "?" | "?+" | "X") { continue; }
        "XPOSSET:" fl fp (":" n)? | "XPOSRESET:" fx                  { continue; }
        "XPOS?" | "XPOSMAX:" fl | "XPOSCLK:" n | "PARK"              { continue; }
        "T" [LPSV] fx "=" n | "TE" [AC] "=" n | "F" ff o | "FUNC:" fx ":" t { continue; }
        // Their keywords with an argument they would not take: the keyword
        // alone is read and dropped, so "PRESET:" and "XPOSRESET:Z" do not
        // restart through their "RESET".
        "PRESET:" | "PRESAV:" | "LOAD:" | "XLABEL:" | "XUSAGE:" | "XUSAGE:SYS=" { continue; }
        "XPOD_FW=" | "XPOD_HW=" | "XFW_BAK:" | "MODE:" | "OFB=" | "XAMPS:" | "XLIN:" { continue; }
        "XPOS:" | "XPOSSET:" | "XPOSRESET:" | "XPOSMAX:" | "XPOSCLK:" | "FUNC:"  { continue; }
        */
    }
}

} // namespace controller5x
