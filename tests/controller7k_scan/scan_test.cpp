// The host command scanner and the monitor/diagnostics keyword scanners,
// driven with whole lines and checked against the calls they make.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controller7k/host_grammar/host_operations7k.hpp"
#include "host_line_scan.hpp"
#include "qV_Commands_modes.hpp"
#include "qV_Commands_server.hpp"
#include "recording_ops.hpp"

static_assert(controller7k::HostOperations<RecordingOps>,
              "the recording fake has every operation the four-channel scanner calls");

namespace {

using Calls = std::vector<std::string>;

// One line as the host sends it, and the calls expected from it in order, each written as the
// operation's name with its arguments.
struct Case {
    std::string line;
    Calls calls;
};

// Makes CR, LF and zero bytes visible in failure messages. It walks the string by its size, so
// text behind an embedded zero is shown as well.
std::string shown(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\0') {
            out += "\\0";
        } else {
            out += c;
        }
    }
    return out;
}

using Scanned = ScannedLine;

// The result carries the recorded calls and the line buffer as the scan left it. The scanner gets
// a writable char* because it ends some arguments inside the line itself.
Scanned run_scan(const std::string& line) {
    return scan_host_line([](RecordingOps& ops, RecordingOps::Port port,
                             char* l) { controller7k::scan(ops, port, l); },
                          line);
}

// Runs one keyword scanner over a private copy of the line and returns the calls it made. Unlike
// the host scanner it must leave the line untouched, which the comparison at the end proves.
template <class Scanner>
Calls run_mode_scan(Scanner scanner, const std::string& line) {
    // Taken from the string, not from strlen, so bytes behind an embedded zero are copied too. The
    // extra one is the terminator, which std::string keeps behind its data. The allocation ends
    // right there, so a memory checker can notice a read past it.
    const std::size_t size = line.size() + 1;
    auto buffer = std::make_unique<char[]>(size);
    std::memcpy(buffer.get(), line.data(), size);
    RecordingOps ops;
    scanner(ops, RecordingOps::kPort, static_cast<const char*>(buffer.get()));
    EXPECT_EQ(ops.foreign_ports, 0);
    EXPECT_EQ(std::memcmp(buffer.get(), line.data(), size), 0) << "the line was changed";
    return ops.calls;
}

// Compares the calls only; the changes made to the buffer have a test of their own. A mismatch
// does not end the loop, and the trace names the line it belongs to.
void expect_scans(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE("line \"" + shown(c.line) + "\"");
        EXPECT_EQ(run_scan(c.line).calls, c.calls);
    }
}

// Every command pattern once, as a host sends it (ending in CR), with its
// operation, arguments and report codes.
TEST(HostScan, EveryCommandCallsItsOperation) {
    // Report codes are bit masks, and a query may ask for several at once: XREAD's 0x7C0479 is
    // LAMS 0x780000, XVER 0x40470, XSERIAL 0x8 and XMODEL 0x1 combined. The longer word wins, so
    // XMODEL is not taken for XMODE followed by an L. Some texts, such as that of XFW_POD=, reach
    // the operation with their CR, while those of XMADE= and XSERIAL= arrive without it.
    // XUSAGE:SYS fills the channel and number arguments with its letters S and Y. CIN calls
    // nothing, although S, T and N are taken as channels.
    expect_scans({
        // Channel switching and levels.
        {"CAN\r", {"set_chan_on(A)"}},
        {"CBF\r", {"set_chan_off(B)"}},
        {"CCS\r", {"select_chan(C)"}},
        {"CDX\r", {"deselect_chan(D)"}},
        {"CEP\r", {"pulse_chan(E)"}},
        {"CF+\r", {"inc_chan_level(F)"}},
        {"CG-\r", {"dec_chan_level(G)"}},
        {"CHI50\r", {"set_chan_level(H,50)"}},
        {"CAI150\r", {"set_chan_level(A,150)"}},
        {"CSN\r", {"set_chan_on(S)"}},
        {"CTF\r", {"set_chan_off(T)"}},
        {"CNN\r", {"set_chan_on(N)"}},
        {"CIN\r", {}},
        {"CA050N\r", {"set_chan_state_from_backend(A,N,50)"}},
        {"CD100F\r", {"set_chan_state_from_backend(D,F,100)"}},
        {"CSSASN050\r", {"parse_CSS(ASN050)"}},
        {"CSSAXF0BSN100EXN7\r", {"parse_CSS(AXF0BSN100EXN7)"}},
        {"ANAN\r", {"set_Analogue_Control(A,1)"}},
        {"ANDF\r", {"set_Analogue_Control(D,0)"}},
        {"TTLBN\r", {"set_TTL_Control(B,1)"}},
        {"TTLHF\r", {"set_TTL_Control(H,0)"}},
        {"PREF:CS\r", {"set_preference(CS\\r)"}},
        // State reports and queries.
        {"C?\r", {"chans_query()"}},
        {"CB?\r", {"chan_state_query(B)"}},
        {"CSS?\r", {"send_CSS_report()"}},
        {"XLIVE=YES\r", {"set_live(1)"}},
        {"XLIVE=NO\r", {"set_live(0)"}},
        {"T?\r", {"telemetry(1)"}},
        {"TX\r", {"telemetry(0)"}},
        {"CURRENTS\r", {"report(0x8000)"}},
        {"CURVES\r", {"report(0x10000)"}},
        {"LAMBDAS\r", {"report(0x4000)"}},
        {"LAMS\r", {"report(0x780000)"}},
        {"USAGES\r", {"report(0x20000)"}},
        {"V?\r", {"report(0x2000)"}},
        {"MODE\r", {"report(0x4)"}},
        {"XMODEL\r", {"report(0x1)"}},
        {"XMADE\r", {"report(0x2)"}},
        {"XSERIAL\r", {"report(0x8)"}},
        {"XLIVE\r", {"report(0x800000)"}},
        {"XMODE\r", {"report(0x1000000)"}},
        {"XVER\r", {"report(0x40470)"}},
        {"XVER\n", {"report(0x40470)"}},
        {"XREAD\r", {"report(0x7C0479)"}},
        {"XFW_POD\r", {"report(0x400)"}},
        {"XHW_POD\r", {"report(0x800)"}},
        {"XFW_BAK:A\r", {"report(0x40000)"}},
        {"OPTION:3?\r", {"report_option(3)"}},
        {"PORT:P?\r", {"set_port(P,?)"}},
        // Settings, presets and installation.
        {"OPTION:12=OFF\r", {"change_option(12,0)"}},
        {"OPTION:2=ON\r", {"change_option(2,1)"}},
        {"PORT:A=ON\r", {"set_port(A,1)"}},
        {"PORT:V=OFF\r", {"set_port(V,0)"}},
        {"VBL+\r", {"inc_backlight()"}},
        {"VBL-\r", {"dec_backlight()"}},
        {"VBL40\r", {"set_backlight(40)"}},
        {"VCN+\r", {"inc_contrast()"}},
        {"VCN-\r", {"dec_contrast()"}},
        {"VCN41\r", {"set_contrast(41)"}},
        {"SAVE\r", {"save()"}},
        {"XCOMMIT\r", {"save()"}},
        {"PRESET:2\r", {"load_preset(2)"}},
        {"PRESAV:3\r", {"save_preset(3)"}},
        {"LOAD:470\r", {"load_LED(470)"}},
        {"LOAD:UV 365\r", {"load_LED(UV 365)"}},
        {"XLABEL:A0=UV365\r", {"set_LED_label(A,0,UV365)"}},
        {"XUSAGE:B2=123456\r", {"set_usage(B,2,123456)"}},
        {"XUSAGE:SYS=99\r", {"set_usage(S,Y,99)"}},
        {"XFACTORY\r", {"restore_factory_settings()"}},
        {"XVIRGIN\r", {"restore_factory_settings()"}},
        {"XLOCK\r", {"lock_Sys_data()"}},
        {"XFW_POD=1.2\r", {"store(10,1.2\\r)"}},
        {"XPOD_FW=1.2\r", {"store(10,1.2\\r)"}},
        {"XHW_POD=rev B\r", {"store(11,rev B\\r)"}},
        {"XPOD_HW=rev B\r", {"store(11,rev B\\r)"}},
        {"XFW_BAK:C=2.0\r", {"store(18,C=2.0\\r)"}},
        {"STOP\r", {"stop()"}},
        {"RESET\r", {"reset()"}},
        {"QUIT\r", {"quit()"}},
        {"MODE:AUTO 1\r", {"set_Mode(AUTO 1)"}},
        {"OFB=NO\r", {"set_OptoFB(0)"}},
        {"OFB=YES\r", {"set_OptoFB(1)"}},
        // Factory commands.
        {"XAMPS:A0=90\r", {"set_LED_amps(A,0,90)"}},
        {"XLIN:C1=7\r", {"set_LED_curve(C,1,7)"}},
        {"XMODEL=T\r", {"set_model(T)"}},
        {"XMADE=2024 Lab 3\r", {"store(1,2024 Lab 3)"}},
        {"XSERIAL=SN-0042\r", {"store(3,SN-0042)"}},
        {"XPOS:A+\r", {"motor_move(A,6,0)"}},
        {"XPOS:B-\r", {"motor_move(B,7,0)"}},
        {"XPOS:C.\r", {"motor_move(C,0,0)"}},
        {"XPOS:D:1234\r", {"motor_move(D,1,1234)"}},
        {"XPOS:A<\r", {"motor_move(A,2,0)"}},
        {"XPOS:A<<\r", {"motor_move(A,3,0)"}},
        {"XPOS:A>\r", {"motor_move(A,4,0)"}},
        {"XPOS:A>>\r", {"motor_move(A,5,0)"}},
        {"XPOS:B?\r", {"motor_report(B,1)"}},
        {"XPOS:B?+\r", {"motor_report(B,2)"}},
        {"XPOS:BX\r", {"motor_report(B,0)"}},
        {"XPOSSET:B2\r", {"motor_set(B,2)"}},
        {"XPOSSET:B2:300\r", {"motor_set_val(B,2,300)"}},
        {"XPOSRESET:C\r", {"motor_reset(C)"}},
        // Positioners, not gated.
        {"XPOS?\r", {"report_motors()"}},
        {"XPOSMAX:D\r", {"motor_max(D)"}},
        {"XPOSCLK:400\r", {"motor_clock(400)"}},
        {"PARK\r", {"park()"}},
        // Parser modes.
        {"NORMAL\r", {"select_parser(0)"}},
        {"MONITOR\r", {"select_parser(1)"}},
        {"DIAG\r", {"select_parser(2)"}},
        // Lines in the backend modules' style.
        {"TLA=312\r", {"store_temp(A,L,312)"}},
        {"TPB=450\r", {"store_temp(B,P,450)"}},
        {"TSC=401\r", {"store_temp(C,S,401)"}},
        {"TVD=2400\r", {"store_volts(D,2400)"}},
        {"TEA=25\r", {"store_temp(A,E,25)"}},
        {"TEC=26\r", {"store_temp(C,E,26)"}},
        {"FAN\r", {"set_fan(A,N)"}},
        {"F?F\r", {"set_fan(?,F)"}},
        {"FUNC:A:sine 10\r", {"func_generator(A,sine 10)"}},
        // Accepted and ignored.
        {"AT+X CAN\r", {}},
        {"XDBG\r", {}},
        {"XDBG=0x0123ABCD\r", {}},
        {"XUSE\r", {}},
        {"XUSE=0xDEADBEEF\r", {}},
        {"XRADC?\r", {}},
        {"XRADCab\r", {}},
    });
}

// How a line is cut into commands: noise, separators, case, fixed-width
// arguments, and the fall-backs from a longer command that fails part-way.
TEST(HostScan, LinesSplitIntoCommandsWithFallBacks) {
    // When a longer command fails, the shorter one it began with runs and scanning goes on right
    // behind that: CSSASNCAN selects S, skips ASN and then runs CAN. With no shorter command the
    // scan moves on a character, so PRESET: without a number finds RESET inside itself.
    // XFW_POD=1.2 is handed over uncut, so its text shows the following CAN too, which then also
    // runs as a command. The noise bytes are a separate literal because \xFF would otherwise take
    // the C and A of CAN as hex digits. Strings with an embedded zero need their length given.
    expect_scans({
        {"CAN CBN\r", {"set_chan_on(A)", "set_chan_on(B)"}},
        {"CANCBN\r", {"set_chan_on(A)", "set_chan_on(B)"}},
        {"CAN\t \tCBN\r\r\rCCN\r", {"set_chan_on(A)", "set_chan_on(B)", "set_chan_on(C)"}},
        {"xCAN\r", {"set_chan_on(A)"}},
        {"XXCAN\r", {"set_chan_on(A)"}},
        {"\x01\x7F\xC3\xFF"
         "CAN\r",
         {"set_chan_on(A)"}},
        {"ATCAN\r", {}},
        {"AT\rCAN\r", {"set_chan_on(A)"}},
        {"AT\nCAN\r", {"set_chan_on(A)"}},
        {"cAN\r", {}},
        {"C A N\r", {}},
        {"CA05N\r", {}},
        {"CA0500N\r", {}},
        {"CA050N CBN\r", {"set_chan_state_from_backend(A,N,50)", "set_chan_on(B)"}},
        {"CSS\r", {"select_chan(S)"}},
        {"CSSASN\r", {"select_chan(S)"}},
        {"CSSASNCAN\r", {"select_chan(S)", "set_chan_on(A)"}},
        {"CSS?CAN\r", {"send_CSS_report()", "set_chan_on(A)"}},
        {"XLIVE=MAYBE\r", {"report(0x800000)"}},
        {"XLIVE=YE\r", {"report(0x800000)"}},
        {"XMODEX\r", {"report(0x1000000)"}},
        {"XMODEL=\r", {"report(0x1)"}},
        {"XMODEL=-\r", {"report(0x1)"}},
        {"XMODEL= \r", {"set_model( )"}},
        {"XMADE=\r", {"report(0x2)"}},
        {"XSERIAL=\r", {"report(0x8)"}},
        {"XHW_POD=\r", {"report(0x800)"}},
        {"XFW_BAK:C=\r", {"report(0x40000)"}},
        {"XFW_BAK:C\r", {"report(0x40000)"}},
        {"XFW_BAK:E\r", {}},
        {"XPOSSET:B2:\r", {"motor_set(B,2)"}},
        {"XPOSSET:B2:CAN\r", {"motor_set(B,2)", "set_chan_on(A)"}},
        {"XPOS:A:\r", {}},
        // An incomplete "=0x" part leaves the plain word, and what follows it
        // is scanned: here "CAF" switches A off.
        {"XDBG=0xCAFE\r", {"set_chan_off(A)"}},
        {"XUSE=0x\r", {}},
        // Complete, the eight digits are swallowed: only the "CAN" behind
        // them runs, not the "CAF" inside them.
        {"XUSE=0xCAFEBABECAN\r", {"set_chan_on(A)"}},
        {"XDBG=0xCAFEBABECAN\r", {"set_chan_on(A)"}},
        {"XRADCAN\r", {}},
        {"XRADC?CAN\r", {"set_chan_on(A)"}},
        {"PRESET:\r", {"reset()"}},
        {"PRESET:x2\r", {"reset()"}},
        {"XPOD_FW\r", {}},
        {"OPTION:1=\r", {}},
        {"OPTION:1=O\r", {}},
        {"PORT:X?\r", {}},
        {"TLA=\r", {}},
        {"XLABEL:A0=\r", {}},
        {"PREF:\r", {}},
        {"XFW_POD=\rCAN\r", {"report(0x400)", "set_chan_on(A)"}},
        {"LAMSLAMBDAS\r", {"report(0x780000)", "report(0x4000)"}},
        {"XPOS:A<<<\r", {"motor_move(A,3,0)"}},
        {"XPOS:A?+?\r", {"motor_report(A,2)"}},
        // A text to the line end stops at the first CR or LF.
        {"XFW_POD=1.2\rCAN\r", {"store(10,1.2\\rCAN\\r)", "set_chan_on(A)"}},
        // Nothing behind the terminating zero is read.
        {std::string("XVER\0CAN", 8), {"report(0x40470)"}},
        {std::string("XMADE=ab\0CAN", 12), {"store(1,ab)"}},
        {"", {}},
    });
}

// Numbers convert from their first digit, without sign, and are reduced as
// the operation's field needs; a number beyond the C library's long is held
// at its largest value before the reduction.
TEST(HostScan, NumbersAreReducedToTheirFields) {
    // Reduction keeps the low bits and does not clamp: for 8-bit settings 300 becomes 300 - 256 =
    // 44 and 256 becomes 0; for 16-bit ones 70000 becomes 70000 - 65536 = 4464. A channel level is
    // not reduced, so a huge one stays at 2147483647, whereas the same value in a backlight
    // setting leaves its low byte, 255. Leading zeros do not make a number octal, and CAI-5 is no
    // command because a sign is not a digit.
    expect_scans({
        {"VBL300\r", {"set_backlight(44)"}},
        {"VBL256\r", {"set_backlight(0)"}},
        {"VCN511\r", {"set_contrast(255)"}},
        {"VBL007\r", {"set_backlight(7)"}},
        {"OPTION:65539?\r", {"report_option(3)"}},
        {"OPTION:65538=ON\r", {"change_option(2,1)"}},
        {"PRESET:65544\r", {"load_preset(8)"}},
        {"PRESAV:65539\r", {"save_preset(3)"}},
        {"XAMPS:D3=65626\r", {"set_LED_amps(D,3,90)"}},
        {"XPOS:A:70000\r", {"motor_move(A,1,4464)"}},
        {"XPOSSET:A1:65537\r", {"motor_set_val(A,1,1)"}},
        {"XPOSCLK:65935\r", {"motor_clock(399)"}},
        {"CAI-5\r", {}},
        {"CAI0050\r", {"set_chan_level(A,50)"}},
        {"XUSAGE:A0=4000000000\r", {"set_usage(A,0,2147483647)"}},
        {"XUSAGE:SYS=2147483647\r", {"set_usage(S,Y,2147483647)"}},
        {"VBL99999999999\r", {"set_backlight(255)"}},
        {"CAI99999999999\r", {"set_chan_level(A,2147483647)"}},
    });
}

// A cut terminates its argument in the line buffer itself, and scanning
// resumes behind the replaced byte; at the line end scanning stops there.
TEST(HostScan, CutCommandsTerminateTheirArgumentInTheLine) {
    // Here the buffer matters as much as the calls, since the arguments are pointers into it and
    // the cut decides which bytes are left to scan.
    struct CutCase {
        std::string line;
        Calls calls;
        std::string buffer_after; // the terminator included
    };
    // The byte behind the argument is overwritten with zero, and its loss can break the next
    // command: in CSSBSN5CAN the C goes, leaving AN, so A is not switched on. A comma or CR in
    // that place costs nothing, as in MODE:AB,CAN. Each expected buffer gives its length, because
    // a string built from the pointer alone would end at the first zero. For CSSASN050BX that is 9
    // characters, the zero, X, CR and the terminator: 13. The LOAD text is split in two since \05
    // would be read as one octal escape.
    const std::vector<CutCase> cases = {
        {"CSSASN050BX\r", {"parse_CSS(ASN050)"}, std::string("CSSASN050\0X\r\0", 13)},
        {"CSSASN050BXF7CS\r", {"parse_CSS(ASN050BXF7)"}, std::string("CSSASN050BXF7\0S\r\0", 17)},
        {"CSSASN050", {"parse_CSS(ASN050)"}, std::string("CSSASN050\0", 10)},
        {"CSSBSN5CAN\r", {"parse_CSS(BSN5)"}, std::string("CSSBSN5\0AN\r\0", 12)},
        {"LOAD:36-5\r",
         {"load_LED(36)"},
         std::string("LOAD:36\0"
                     "5\r\0",
                     11)},
        {"MODE:AB,CAN\r", {"set_Mode(AB)", "set_chan_on(A)"}, std::string("MODE:AB\0CAN\r\0", 13)},
        {"TLA=312,TVA=24\r",
         {"store_temp(A,L,312)", "store_volts(A,24)"},
         std::string("TLA=312\0TVA=24\0\0", 16)},
        {"TEC=7CAN\r", {"store_temp(C,E,7)"}, std::string("TEC=7\0AN\r\0", 10)},
        {"XLABEL:A0=UV365\rCAN\r",
         {"set_LED_label(A,0,UV365)", "set_chan_on(A)"},
         std::string("XLABEL:A0=UV365\0CAN\r\0", 21)},
        {"XMADE=2024\r", {"store(1,2024)"}, std::string("XMADE=2024\0\0", 12)},
        {"XSERIAL=SN7\nCBN\r",
         {"store(3,SN7)", "set_chan_on(B)"},
         std::string("XSERIAL=SN7\0CBN\r\0", 17)},
        {"FUNC:A:hello\r", {"func_generator(A,hello)"}, std::string("FUNC:A:hello\0\0", 14)},
        // Texts that are not cut leave the line as it was.
        {"XFW_BAK:C=2.0\r", {"store(18,C=2.0\\r)"}, std::string("XFW_BAK:C=2.0\r\0", 15)},
        {"PREF:CX\r", {"set_preference(CX\\r)"}, std::string("PREF:CX\r\0", 9)},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE("line \"" + shown(c.line) + "\"");
        // Calls and buffer must come from the same run, so the result is kept instead of scanning
        // twice.
        const Scanned out = run_scan(c.line);
        EXPECT_EQ(out.calls, c.calls);
        // Both sides go through shown, so a misplaced zero appears as \0 in the failure message.
        EXPECT_EQ(shown(out.buffer), shown(c.buffer_after));
    }
}

// Both keyword scanners have the same signature once instantiated, so a plain function pointer
// serves for either. The name goes into the trace, as the two tests share many of their lines.
void expect_mode_scans(const char* name, void (*scanner)(RecordingOps&, int, const char*),
                       const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name) + " line \"" + shown(c.line) + "\"");
        EXPECT_EQ(run_mode_scan(scanner, c.line), c.calls);
    }
}

TEST(ModeScan, MonitorKeywords) {
    // Keywords are found anywhere in the line and need no CR behind them: XQUIT runs QUIT, and
    // XMODEL reports the parser because XMODE matches and the L is skipped. HEHELP checks that a
    // failed start does not swallow the H of the real keyword. MONITOR calls nothing here, and
    // neither do lower case or spaced letters. The parser numbers are those of the host commands:
    // 0 normal, 1 monitor, 2 diagnostics.
    expect_mode_scans("Monitor_scan", &controller7k::Monitor_scan<RecordingOps>,
                      {
                          {"HELP\r", {"monitor_help()"}},
                          {"DIAG\r", {"select_parser(2)"}},
                          {"NORMAL\r", {"select_parser(0)"}},
                          {"QUIT\r", {"select_parser(0)"}},
                          {"XQUIT\r", {"select_parser(0)"}},
                          {"XMODE\r", {"report_parser()"}},
                          {"XMODEL\r", {"report_parser()"}},
                          {"HEHELP\r", {"monitor_help()"}},
                          {"\x01HELP\x7F\xFFQUIT", {"monitor_help()", "select_parser(0)"}},
                          {"XMODE DIAG\r", {"report_parser()", "select_parser(2)"}},
                          {"MONITOR\r", {}},
                          {"SHOW:P\r", {}},
                          {"help quit\r", {}},
                          {"H E L P\r", {}},
                          {std::string("XMODE\0HELP", 10), {"report_parser()"}},
                          {"", {}},
                      });
}

TEST(ModeScan, DiagnosticsKeywords) {
    // SHOW: and HIDE: take exactly one letter, of either case, and pass it on unjudged, so Q
    // reaches the operation as U does. A digit, a space or the end of the line in its place gives
    // no call. In SHOW:SHOW:V the second S is that letter, and the HOW:V left over is no keyword,
    // so V is not shown. NORMAL is unknown in this mode; QUIT leads back to parser 0.
    expect_mode_scans("Diag_scan", &controller7k::Diag_scan<RecordingOps>,
                      {
                          {"HELP\r", {"diag_help()"}},
                          {"QUIT\r", {"select_parser(0)"}},
                          {"XQUIT\r", {"select_parser(0)"}},
                          {"MONITOR\r", {"select_parser(1)"}},
                          {"XMODE\r", {"report_parser()"}},
                          {"NORMAL\r", {}},
                          {"DIAG\r", {}},
                          {"SHOW:U\r", {"diag_show(U)"}},
                          {"SHOW:Q\r", {"diag_show(Q)"}},
                          {"SHOW:q\r", {"diag_show(q)"}},
                          {"HIDE:P\r", {"diag_hide(P)"}},
                          {"HIDE:z\r", {"diag_hide(z)"}},
                          {"SHOW:1\r", {}},
                          {"SHOW:?\r", {}},
                          {"SHOW:\r", {}},
                          {"SHOW:\x01P\r", {}},
                          {"HIDE: P\r", {}},
                          {"SHOW:USHOW:W\r", {"diag_show(U)", "diag_show(W)"}},
                          {"SHOW:SHOW:V", {"diag_show(S)"}},
                          {"SHOW:VQUIT\r", {"diag_show(V)", "select_parser(0)"}},
                          {"show:u\r", {}},
                          {std::string("SHOW:", 5), {}},
                      });
}

} // namespace
