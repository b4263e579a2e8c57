// Status lines, LED data, LAM lines, live reporting, and the query reports,
// read back from the serial ports of a booted controller.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "machine_fixture.hpp"

namespace c7k_test {
namespace {

using controller7k::Reports;
namespace code = controller7k::report_code;

// Calls the report and query methods of a booted controller directly and compares the complete
// lines that leave each serial port. A call's text has to cross the simulated wire first, so tests
// let time run through settle() or seen() before they look. Reading takes the lines away, which is
// why a test drains earlier traffic before the step it checks. The fixtures derived from this one
// add LAM deliveries and a table of report codes with their exact output.
class ReportsTest : public MachineTest {
  protected:
    Reports& rep() { return c().reports; }
    controller7k::SysData& sys() { return c().nv.Sys_Data; }
    // N comes from the array itself, so the copy cannot pass its end. Text of N or more characters
    // fills the field and leaves no terminator.
    template <std::size_t N>
    static void put_text(char (&field)[N], const char* text) {
        std::memset(field, 0, N);
        std::memcpy(field, text, std::min(N, std::strlen(text)));
    }
    static void put_field(char* field, const char* text) {
        std::memset(field, 0, Reports::kReportField);
        std::memcpy(field, text, std::min(Reports::kReportField, std::strlen(text)));
    }
    // Waits longer than the usual settle because reports can run to many lines; at the fixture's
    // rate of about 400 bytes in 80 ms, 300 ms carry about 1500. Only port s is read, so lines
    // sent to other ports stay waiting there.
    Lines report_lines(Port p, std::uint32_t codes, C7kSerial s) {
        rep().report(p, codes);
        settle(300 * sim::kMillisecond);
        return lines(s);
    }
};

// ---------------------------------------------------- channel state lines

TEST_F(ReportsTest, QueryAnswersInTheRequestersFormWithRoundedLevel) {
    struct Case {
        float level;
        const char* cx;
        const char* css;
    };
    // 49.5 rounds up to 050 in both forms. The CX line puts the level before the on state (050F),
    // the CSS line puts it last (XF050).
    for (const Case& k : {Case{49.5f, "CA050F", "CSSAXF050"}, Case{99.5f, "CA100F", "CSSAXF100"},
                          Case{49.4f, "CA049F", "CSSAXF049"}, Case{-2.0f, "CA000F", "CSSAXF000"}}) {
        led(0).level = k.level;
        // The pod port is live, yet it must show one line per round, its own answer. A copy of the
        // V24 answer would make a second one and fail the comparison.
        rep().chan_state_query(v24(), 'A');
        rep().chan_state_query(pod(), 'A');
        const Seen s = seen();
        EXPECT_EQ(s.v24, Lines{k.cx}) << k.level;
        EXPECT_EQ(s.pod, Lines{k.css}) << k.level;
    }
}

// After CGN and CGI75 the CX line carries level and on state as 075N. The CSS line also has a
// selection letter in front, S here where an untouched channel shows X.
TEST_F(ReportsTest, QueryShowsSelectionAndOnState) {
    command("CGN");
    command("CGI75");
    rep().chan_state_query(v24(), 'G');
    rep().chan_state_query(pod(), 'G');
    const Seen s = seen();
    EXPECT_EQ(s.v24, Lines{"CG075N"});
    EXPECT_EQ(s.pod, Lines{"CSSGSN075"});
}

TEST_F(ReportsTest, QueryOfOtherLettersIsNotAnswered) {
    // Nothing may come back for any of these five, so a single look after the loop covers them
    // together.
    for (char letter : {'N', 'S', 'T', 'I', '?'}) rep().chan_state_query(v24(), letter);
    EXPECT_TRUE(seen().v24.empty());
}

TEST_F(ReportsTest, AllChannelsQueryDependsOnThePort) {
    // A level other than the default 020 makes F recognisable: it must appear in the answer on the
    // port of B and stay out of the V24 and pod answers, which list A to D only.
    command("CFI33"); // F, the Ext channel of B
    rep().chans_query(v24());
    rep().chans_query(pod());
    // A channel port gets two lines, its own channel and the Ext channel that shares the module: B
    // with F here, D with H below.
    rep().chans_query(port(C7kSerial::chan_b));
    rep().chans_query(port(C7kSerial::chan_d));
    // A null port must be accepted and add no line anywhere; the exact comparisons below would
    // show an extra one.
    rep().chans_query(nullptr);
    const Seen s = seen();
    EXPECT_EQ(s.v24, (Lines{"CA020F", "CB020F", "CC020F", "CD020F"}));
    EXPECT_EQ(s.pod, Lines{"CSSAXF020BXF020CXF020DXF020"});
    EXPECT_EQ(s.chan[1], (Lines{"CSSBXF020", "CSSFXF033"}));
    EXPECT_EQ(s.chan[3], (Lines{"CSSDXF020", "CSSHXF020"}));
    EXPECT_TRUE(s.chan[0].empty());
}

TEST_F(ReportsTest, AnnouncementGivesRequesterAndLivePortsOneLineEachInTheirForm) {
    struct Case {
        C7kSerial requester;
        bool v24_live;
        Lines v24, pod, chan_a;
    };
    // The receivers are the requester plus the live ports, without duplicates. In the second row
    // the pod is both and still gets one line; in the last row V24, pod and channel A get one
    // each, V24 in CX form.
    const Case cases[] = {
        {C7kSerial::v24, false, {"CA020F"}, {"CSSAXF020"}, {}},
        {C7kSerial::pod, false, {}, {"CSSAXF020"}, {}},
        {C7kSerial::pod, true, {"CA020F"}, {"CSSAXF020"}, {}},
        {C7kSerial::chan_a, false, {}, {"CSSAXF020"}, {"CSSAXF020"}},
        {C7kSerial::chan_a, true, {"CA020F"}, {"CSSAXF020"}, {"CSSAXF020"}},
    };
    for (const Case& k : cases) {
        command(k.v24_live ? "XLIVE=YES" : "XLIVE=NO");
        // Pins the whole live mask before the call, so that a line on V24 can be put down to
        // either its request or its live bit.
        ASSERT_EQ(c().ports.live_reporting, k.v24_live ? 0x002F | controller7k::kV24 : 0x002F);
        rep().stat_send(port(k.requester), 0);
        const Seen s = seen();
        EXPECT_EQ(s.v24, k.v24);
        EXPECT_EQ(s.pod, k.pod);
        EXPECT_EQ(s.chan[0], k.chan_a);
    }
    // With no requester the line still goes to the live ports. Index 2 is channel C.
    rep().stat_send(nullptr, 2);
    EXPECT_EQ(seen().pod, Lines{"CSSCXF020"});
}

TEST_F(ReportsTest, BackendLineGoesToTheModuleOfTheChannel) {
    command("CFI33");
    struct Case {
        int idx;
        int module; // -1: none
        const char* line;
    };
    // An index and the one four above it share a module and produce the same line: 1 and 5 both
    // send B with F to module 1. From 8 on there is no module and nothing is sent.
    for (const Case& k :
         {Case{0, 0, "CSSAXF020EXF020"}, Case{5, 1, "CSSBXF020FXF033"},
          Case{1, 1, "CSSBXF020FXF033"}, Case{6, 2, "CSSCXF020GXF020"},
          Case{7, 3, "CSSDXF020HXF020"}, Case{8, -1, nullptr}, Case{9, -1, nullptr}}) {
        c().ports.live_reporting = 0; // channel ports are told whether live or not
        rep().send_Backend_CSS(k.idx);
        const Seen s = seen();
        // The line is turned into a string only when m equals the module. With module -1 that
        // never happens, so the null line pointer of those cases is never read.
        for (int m = 0; m < 4; ++m)
            EXPECT_EQ(s.chan[m], m == k.module ? Lines{k.line} : Lines{}) << "index " << k.idx;
        EXPECT_TRUE(s.pod.empty());
    }
}

// One switch gives two different lines: the pod sees F alone, while the module of B gets both its
// channels, with only the F part changed. V24 is not live here and stays silent.
TEST_F(ReportsTest, SwitchingAnExtChannelFromThePod) {
    c().chans.set_chan_on(pod(), 'F');
    const Seen s = seen();
    EXPECT_EQ(s.pod, Lines{"CSSFSN020"});
    EXPECT_EQ(s.chan[1], Lines{"CSSBXF020FSN020"});
    EXPECT_TRUE(s.v24.empty());
}

TEST_F(ReportsTest, CssReportOnAChannelPortSendsItsLedDataThenItsState) {
    // Position 1 of B brought into the light path: curve 3, 4.0 A by default.
    command("LOAD:470");
    // The LED has to arrive before led_of_chan names it, and the lines sent on the way must be
    // dropped so that only the report is compared.
    m.run_for(5 * sim::kSecond);
    forget();
    // Records run four to a channel, so position 1 of B is 1 * 4 + 1 = 5. If the move had not
    // finished, the LED1 lines below would be meaningless, hence the assert.
    ASSERT_EQ(usr().led_of_chan[1], 5);
    rep().send_CSS_report(port(C7kSerial::chan_a));
    rep().send_CSS_report(port(C7kSerial::chan_b));
    rep().send_CSS_report(v24());
    const Seen s = seen();
    // The LED number is the position within the channel, not the record: record 5 shows as LED1.
    // XAMPS counts tenths of an ampere, so 40 is 4.0 A.
    EXPECT_EQ(s.chan[0], (Lines{"LED0", "XLIN:0=3", "XAMPS:0=28", "CSSAXF020EXF020"}));
    EXPECT_EQ(s.chan[1], (Lines{"LED1", "XLIN:1=3", "XAMPS:1=40", "CSSBXF020FXF020"}));
    // This report uses the CSS form even on V24, which gets CX lines from the queries.
    EXPECT_EQ(s.v24, Lines{"CSSAXF020BXF020CXF020DXF020"});
    EXPECT_TRUE(s.pod.empty());
}

TEST_F(ReportsTest, LedDataIsCutToItsSize) {
    // Record 14 is position 2 of D (3 * 4 + 2), hence LED2. The third value, 90, comes out as
    // XAMPS and the fourth, 7, as XLIN.
    c().nv.Sys_Data.led_cal[14] = {100, 3, 90, 7, 0};
    char buf[Reports::kLedDataSize];
    rep().Build_LED_data(buf, sizeof buf, 14);
    EXPECT_STREQ(buf, "LED2\nXLIN:2=7\nXAMPS:2=90\n");
    // The size counts the terminator: 8 bytes leave room for seven characters, the newline
    // included, and 1 byte leaves an empty string.
    rep().Build_LED_data(buf, 8, 14);
    EXPECT_STREQ(buf, "LED2\nXL");
    rep().Build_LED_data(buf, 1, 14);
    EXPECT_STREQ(buf, "");
}

// ------------------------------------------------------------ LAM lines

class LamTest : public ReportsTest {
  protected:
    Lines lams() { return report_lines(v24(), code::kLams, C7kSerial::v24); }
    // Stands in for the LED arrivals of all four channels. Each call stores that channel's line
    // for a later kLams report and also sends it to the live host ports, so callers drain those
    // lines before they check the pod.
    void deliver_all() {
        for (int k = 0; k < 4; ++k) rep().report_chan(nullptr, k);
    }
};

TEST_F(LamTest, LamLineGoesToRequesterAndLiveHostPorts) {
    rep().report_chan(v24(), 2);
    // Index 4 is past the last channel and must add nothing; the pod would otherwise show a second
    // line.
    rep().report_chan(nullptr, 4);
    const Seen s = seen();
    EXPECT_EQ(s.v24, Lines{"LAM:C:525"});
    EXPECT_EQ(s.pod, Lines{"LAM:C:525"});
    EXPECT_TRUE(s.chan[2].empty());
}

TEST_F(LamTest, LamsMessageHoldsTheFourLinesInOrder) {
    // Record 4 is position 0 of B. The line keeps just the first three characters, ABC, so the
    // missing terminator does no harm. The label must be set before delivery, because the message
    // is put together from the delivered lines.
    std::memcpy(led(4).label, "ABCDE", 5); // full width, no terminator
    deliver_all();
    seen();
    EXPECT_EQ(lams(), (Lines{"LAM:A:365", "LAM:B:ABC", "LAM:C:525", "LAM:D:635"}));
}

// A short label must not hide the channels after it.
TEST_F(LamTest, ShortLabelsKeepEveryLaterChannelInTheMessage) {
    put_text(led(0).label, "36");
    // Record 8 is position 0 of C. An empty label still yields a line, LAM:C: with nothing after
    // it, which differs from a channel that has not arrived and has no line at all.
    put_text(led(8).label, "");
    deliver_all();
    const Seen s = seen();
    EXPECT_EQ(s.pod, (Lines{"LAM:A:36", "LAM:B:460", "LAM:C:", "LAM:D:635"}));
    EXPECT_EQ(lams(), (Lines{"LAM:A:36", "LAM:B:460", "LAM:C:", "LAM:D:635"}));
}

TEST_F(LamTest, ChannelsWhoseLedHasNotArrivedAreLeftOut) {
    // Returns the stored lines to the state before any arrival. D is then delivered before B, and
    // the message must still list B first.
    std::memset(rep().LAM_string, 0, sizeof rep().LAM_string);
    rep().report_chan(nullptr, 3);
    rep().report_chan(nullptr, 1);
    seen();
    EXPECT_EQ(lams(), (Lines{"LAM:B:460", "LAM:D:635"}));
    // A later arrival replaces that channel's line only.
    usr().led_of_chan[1] = 6;
    rep().report_chan(nullptr, 1);
    seen();
    EXPECT_EQ(lams(), (Lines{"LAM:B:490", "LAM:D:635"}));
}

TEST_F(LamTest, LamsGoesToTheRequesterOnly) {
    deliver_all();
    // The deliveries went to the live pod too. Without this drain they would still be waiting
    // there and the check for an empty pod would fail.
    seen();
    rep().report(v24(), code::kLams);
    const Seen s = seen();
    EXPECT_EQ(s.v24.size(), 4u);
    EXPECT_TRUE(s.pod.empty());
}

// -------------------------------------------------------------- reports

struct ReportCase {
    const char* name;
    std::uint32_t codes;
    // May be null, which makes an empty function that the test skips. It changes the controller's
    // data directly, before the host lines are typed.
    std::function<void(controller7k::Controller7k&)> setup;
    Lines expected;
    // Host lines typed on V24 first, where the host's own commands set the case up.
    Lines commands{};
};

class ReportLines : public ReportsTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportLines, FormatExactly) {
    if (GetParam().setup) GetParam().setup(c());
    for (const std::string& line : GetParam().commands) command(line);
    EXPECT_EQ(report_lines(v24(), GetParam().codes, C7kSerial::v24), GetParam().expected);
}

// Clears the field first so that a shorter text ends in zeros. The copy has no bound of its own:
// text may be as long as the field, which then has no terminator, but not longer.
void set_made(controller7k::Controller7k& c, const char* text) {
    std::memset(c.nv.Sys_Data.made, 0, sizeof c.nv.Sys_Data.made);
    std::memcpy(c.nv.Sys_Data.made, text, std::strlen(text));
}

// Each row's name becomes part of its test name, so it must be unique and made of letters, digits
// or underscores. The data rows cover the field edges: an erased made field reads Unknown, a full
// 16-character one prints whole, and a serial is cut to 15.
INSTANTIATE_TEST_SUITE_P(
    Codes, ReportLines,
    ::testing::Values(
        ReportCase{"ModelT", code::kModel, nullptr, {"XMODEL=qV-7160"}},
        ReportCase{"ModelOther",
                   code::kModel,
                   [](auto& c) { c.nv.Sys_Data.model = 'X'; },
                   {"XMODEL=unknown"}},
        ReportCase{"MadeDefault", code::kMade, nullptr, {"XMADE=Unknown"}},
        ReportCase{"MadeErased",
                   code::kMade,
                   [](auto& c) { std::memset(c.nv.Sys_Data.made, 0xFF, 16); },
                   {"XMADE=Unknown"}},
        ReportCase{"MadeText",
                   code::kMade,
                   [](auto& c) { set_made(c, "2024-03 bench 2"); },
                   {"XMADE=2024-03 bench 2"}},
        ReportCase{"MadeFullWidth",
                   code::kMade,
                   [](auto& c) { set_made(c, "0123456789ABCDEF"); },
                   {"XMADE=0123456789ABCDEF"}},
        ReportCase{"ModePrintsNothing", code::kNothing, nullptr, {}},
        ReportCase{"SerialBlank", code::kSerial, nullptr, {"XSERIAL=        "}},
        ReportCase{"SerialAtMost15",
                   code::kSerial,
                   [](auto& c) { std::memcpy(c.nv.Sys_Data.serial, "SN0123456789ABCD", 16); },
                   {"XSERIAL=SN0123456789ABC"}},
        ReportCase{"Display", code::kDisplay, nullptr, {"VBL005", "VCN040"}},
        ReportCase{
            "DisplayChanged", code::kDisplay, nullptr, {"VBL100", "VCN007"}, {"VBL100", "VCN007"}},
        ReportCase{"Versions",
                   code::kVersions,
                   [](auto& c) {
                       std::memcpy(c.reports.report_field(Reports::kPodFirmware), "POD 2.1", 7);
                       // Module fields follow one another from kModuleFirmware, A first and B at +
                       // 1. C and D are left alone and must still print their line with nothing
                       // after the equals sign.
                       std::memcpy(c.reports.report_field(Reports::kModuleFirmware), "0123456789",
                                   10);
                       std::memcpy(c.reports.report_field(Reports::kModuleFirmware + 1), "1.0.7",
                                   5);
                   },
                   {"XFW_VER=1.3.33", "XHW_VER=2", "XDATA_VER=1.0", "XPOD_FW=POD 2.1",
                    "XFW_BAK:A=0123456789", "XFW_BAK:B=1.0.7", "XFW_BAK:C=", "XFW_BAK:D="}},
        ReportCase{"ModuleRead", code::kModuleRead, nullptr, {"XFW_VER=1.3.33", "XHW_VER=2"}},
        ReportCase{
            "PodHardware",
            code::kPodHardware,
            [](auto& c) { std::memcpy(c.reports.report_field(Reports::kPodHardware), "HW-B", 4); },
            {"XPOD_HW=HW-B"}},
        ReportCase{"PodFirmwareEmpty", code::kPodFirmware, nullptr, {"XPOD_FW="}},
        ReportCase{"Labels",
                   code::kLabels,
                   nullptr,
                   {"LAMBDA:A0=365", "LAMBDA:A1=385", "LAMBDA:A2=405", "LAMBDA:A3=435",
                    "LAMBDA:B0=460", "LAMBDA:B1=470", "LAMBDA:B2=490", "LAMBDA:B3=500",
                    "LAMBDA:C0=525", "LAMBDA:C1=550", "LAMBDA:C2=580", "LAMBDA:C3=595",
                    "LAMBDA:D0=635", "LAMBDA:D1=660", "LAMBDA:D2=740", "LAMBDA:D3=770"}},
        ReportCase{"Currents",
                   code::kCurrents,
                   nullptr,
                   {"XAMP:A0=28", "XAMP:A1=40", "XAMP:A2=40", "XAMP:A3=40", "XAMP:B0=40",
                    "XAMP:B1=40", "XAMP:B2=40", "XAMP:B3=40", "XAMP:C0=40", "XAMP:C1=65",
                    "XAMP:C2=40", "XAMP:C3=40", "XAMP:D0=40", "XAMP:D1=40", "XAMP:D2=40",
                    "XAMP:D3=40"},
                   {"XAMPS:C1=65"}},
        ReportCase{"Curves",
                   code::kCurves,
                   nullptr,
                   {"XLIN:A0=3", "XLIN:A1=3", "XLIN:A2=3", "XLIN:A3=3", "XLIN:B0=3", "XLIN:B1=3",
                    "XLIN:B2=3", "XLIN:B3=3", "XLIN:C0=3", "XLIN:C1=3", "XLIN:C2=3", "XLIN:C3=3",
                    "XLIN:D0=3", "XLIN:D1=3", "XLIN:D2=3", "XLIN:D3=0"},
                   {"XLIN:D3=0"}},
        ReportCase{"Usages",
                   code::kUsages,
                   [](auto& c) {
                       auto& u = c.nv.Usage_Data;
                       // Gives the 16 reported records known values, so the rows not set below
                       // must read 0.
                       for (int r = 0; r < 16; ++r) u.led_usage[r] = 0;
                       u.led_usage[0] = 3600;
                       // Record 7 is B3 (1 * 4 + 3). The value is above 2147483647, so it would
                       // come out negative if it were printed as a signed 32-bit number.
                       u.led_usage[7] = 4000000000u;
                       u.led_usage[19] = 5; // an Ext record: not reported
                       u.sys_usage = 86400;
                   },
                   {"USAGE:A0=3600", "USAGE:A1=0", "USAGE:A2=0", "USAGE:A3=0", "USAGE:B0=0",
                    "USAGE:B1=0", "USAGE:B2=0", "USAGE:B3=4000000000", "USAGE:C0=0", "USAGE:C1=0",
                    "USAGE:C2=0", "USAGE:C3=0", "USAGE:D0=0", "USAGE:D1=0", "USAGE:D2=0",
                    "USAGE:D3=0", "USAGE:SYS=86400"}},
        ReportCase{"LiveNo", code::kLive, nullptr, {"XLIVE=NO"}},
        ReportCase{"LiveYes",
                   code::kLive,
                   [](auto& c) { c.ports.live_reporting |= controller7k::kV24; },
                   {"XLIVE=YES"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportsTest, ReadOnAFreshUnitAnswersIdentityThenLams) {
    // The identity report ends with the stored LAM lines, so all four channels must have been
    // delivered first.
    for (int k = 0; k < 4; ++k) rep().report_chan(nullptr, k);
    seen();
    EXPECT_EQ(report_lines(v24(), code::kIdentity, C7kSerial::v24),
              (Lines{"XMODEL=qV-7160", "XSERIAL=        ", "XFW_VER=1.3.33", "XHW_VER=2",
                     "XDATA_VER=1.0", "XPOD_FW=", "XFW_BAK:A=", "XFW_BAK:B=", "XFW_BAK:C=",
                     "XFW_BAK:D=", "LAM:A:365", "LAM:B:460", "LAM:C:525", "LAM:D:635"}));
}

// Every code at once is more than a port's transmit ring holds, so the
// order is checked in two calls that each fit.
TEST_F(ReportsTest, CodesComeOutInTableOrder) {
    // The parser line is taken from the controller itself and used as the expected text below, so
    // this test fixes its place in the order and not its wording.
    c().comms.report_parser(v24());
    settle();
    const Lines parser = lines(C7kSerial::v24);
    // parser[0] is read further down, so the test must stop here if there is no line.
    ASSERT_EQ(parser.size(), 1u);
    for (int k = 0; k < 4; ++k) rep().report_chan(nullptr, k);
    seen();

    constexpr std::uint32_t kBlocks =
        code::kLabels | code::kCurrents | code::kCurves | code::kUsages;
    // The complement sets every bit outside the four long blocks, so each remaining code is asked
    // for in one call.
    EXPECT_EQ(report_lines(v24(), ~kBlocks, C7kSerial::v24),
              (Lines{"XMODEL=qV-7160",   "XLIVE=NO",       "XMADE=Unknown", parser[0],
                     "XSERIAL=        ", "XFW_VER=1.3.33", "XHW_VER=2",     "XDATA_VER=1.0",
                     "XPOD_FW=",         "XFW_BAK:A=",     "XFW_BAK:B=",    "XFW_BAK:C=",
                     "XFW_BAK:D=",       "XPOD_HW=",       "LAM:A:365",     "LAM:B:460",
                     "LAM:C:525",        "LAM:D:635",      "VBL005",        "VCN040"}));

    // Zeroes the system counter, which may have advanced since boot, so that the USAGE:SYS line
    // has a known value. The command itself gives no answer.
    EXPECT_TRUE(command("XUSAGE:SYS=0").empty());
    const Lines blocks =
        report_lines(v24(), kBlocks | code::kDisplay | code::kLive, C7kSerial::v24);
    // One live line, three blocks of 16 (four positions on four channels), 17 usage lines with the
    // system one, and two display lines make 68. The indexes below are the block starts: 1, 1 + 16
    // = 17, 33 and 49.
    ASSERT_EQ(blocks.size(), 1u + 16 + 16 + 16 + 17 + 2);
    EXPECT_EQ(blocks[0], "XLIVE=NO");
    EXPECT_EQ(blocks[1], "LAMBDA:A0=365");
    EXPECT_EQ(blocks[17], "XAMP:A0=28");
    EXPECT_EQ(blocks[33], "XLIN:A0=3");
    EXPECT_EQ(blocks[49], "USAGE:A0=0");
    EXPECT_EQ(blocks[65], "USAGE:SYS=0");
    EXPECT_EQ(blocks[66], "VBL005");
    EXPECT_EQ(blocks[67], "VCN040");
}

TEST_F(ReportsTest, OptionsAnswerTheirBitAndHigherNumbersOff) {
    struct Case {
        std::uint32_t options;
        std::uint16_t n;
        const char* line;
    };
    // 0x0E is binary 1110, so option 0 is off and 1 to 3 are on. With all bits set, 4 and above
    // still answer OFF; 65535 also exceeds the width of the word, where a plain shift would be
    // undefined.
    for (const Case& k :
         {Case{0x0E, 0, "OPTION:0=OFF"}, Case{0x0E, 1, "OPTION:1=ON"}, Case{0x0E, 2, "OPTION:2=ON"},
          Case{0x0E, 3, "OPTION:3=ON"}, Case{0x01, 0, "OPTION:0=ON"}, Case{0x01, 3, "OPTION:3=OFF"},
          Case{0xFFFFFFFF, 4, "OPTION:4=OFF"}, Case{0xFFFFFFFF, 12, "OPTION:12=OFF"},
          Case{0xFFFFFFFF, 65535, "OPTION:65535=OFF"}}) {
        usr().options = k.options;
        rep().report_option(v24(), k.n);
        const Seen s = seen();
        EXPECT_EQ(s.v24, Lines{k.line}) << k.n;
        EXPECT_TRUE(s.pod.empty());
    }
}

// ----------------------------------------------------- subscriptions

TEST_F(ReportsTest, TelemetryStartsModulesAndStopsThemWithTheLastSubscriber) {
    // The first subscriber makes the controller send T? to all four modules, and V24 gets the same
    // line. Both masks then hold just the V24 bit.
    rep().telemetry(v24(), 1);
    Seen s = seen();
    EXPECT_EQ(s.v24, Lines{"T?"});
    for (int m = 0; m < 4; ++m) EXPECT_EQ(s.chan[m], Lines{"T?"}) << m;
    EXPECT_TRUE(s.pod.empty());
    EXPECT_EQ(rep().multicast_Temps, controller7k::kV24);
    EXPECT_EQ(rep().multicast_Volts, controller7k::kV24);

    rep().telemetry(pod(), 1);
    seen();
    // V24 leaves while the pod is still subscribed, so the modules must hear nothing and keep
    // going.
    rep().telemetry(v24(), 0);
    s = seen();
    EXPECT_TRUE(s.v24.empty());
    for (int m = 0; m < 4; ++m) EXPECT_TRUE(s.chan[m].empty()) << m;

    // The pod was the last subscriber, so now each module is sent TX and the temperature mask is
    // empty. The pod itself gets no line.
    rep().telemetry(pod(), 0);
    s = seen();
    EXPECT_TRUE(s.pod.empty());
    for (int m = 0; m < 4; ++m) EXPECT_EQ(s.chan[m], Lines{"TX"}) << m;
    EXPECT_EQ(rep().multicast_Temps, 0);
}

TEST_F(ReportsTest, LiveReportingFollowsTheRequestersChoice) {
    rep().set_live(v24(), 1);
    EXPECT_EQ(seen().v24, Lines{"XLIVE=YES"});
    // The change is made from the pod, so V24 can get its line only through its live bit, and it
    // gets it in CX form. Reading the ports here also takes the pod's own line away before the
    // next step.
    c().chans.set_chan_on(pod(), 'B');
    EXPECT_EQ(seen().v24, Lines{"CB020N"});

    rep().set_live(v24(), 0);
    EXPECT_EQ(seen().v24, Lines{"XLIVE=NO"});
    c().chans.set_chan_off(pod(), 'B');
    const Seen s = seen();
    EXPECT_TRUE(s.v24.empty());
    EXPECT_EQ(s.pod, Lines{"CSSBXF020"});
    // Switching V24 off again must clear its bit alone and leave the other live ports as they
    // were.
    EXPECT_EQ(c().ports.live_reporting, 0x002F);
}

} // namespace
} // namespace c7k_test
