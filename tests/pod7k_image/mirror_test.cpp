// The scanner and the mirror: controller lines, one after the other, and what
// the mirror holds after each, malformed and truncated lines included.
#include <cstring>
#include <functional>

#include "pod7k_rig.hpp"

namespace pod_test {
namespace {

using pod7k::Client;

struct Step {
    const char* line;
    std::function<void(Client&, pod7k::Pod7k&)> check;
    const char* answer = ""; // what the pod sends back
};

const pod7k::Chan_record& ch(Client& c, char letter) { return c.Channel_data[letter - 'A']; }

TEST(PodMirror, ControllerLinesAndTheMirrorAfterEach) {
    const Step steps[] = {
        {"CSSASN050BXF000CXF100DSN007\r",
         [](Client& c, pod7k::Pod7k& p) {
             EXPECT_EQ(ch(c, 'A').selected, 1);
             EXPECT_EQ(ch(c, 'A').on, 1);
             EXPECT_EQ(ch(c, 'B').selected, 0);
             EXPECT_EQ(ch(c, 'C').level, 100);
             EXPECT_EQ(ch(c, 'D').level, 7);
             EXPECT_EQ(ch(c, 'D').on, 1);
             EXPECT_EQ(ch(c, 'A').level, 50);
             EXPECT_EQ(c.LEDs_on, 1);
             EXPECT_TRUE(p.Init_Flags & pod7k::kControllerAnswered);
         }},
        {"CSSAXF060B\r", // a group cut short: only A is applied
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(ch(c, 'A').level, 60);
             EXPECT_EQ(ch(c, 'A').on, 0);
             EXPECT_EQ(ch(c, 'B').level, 0);
             EXPECT_EQ(c.LEDs_on, 1); // D is still on
         }},
        {"CSSASN300\r", // a level above 100 skips the group
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(ch(c, 'A').level, 60);
             EXPECT_EQ(ch(c, 'A').on, 0);
         }},
        {"CSS\rCSSA\rCSSAS\rCSSASN\r", // no complete group: nothing, not "select S"
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(ch(c, 'A').selected, 0);
             EXPECT_EQ(ch(c, 'B').selected, 0);
         }},
        {"CSMA33B44Z55\r", // levels, up to the first letter outside A to H
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(ch(c, 'A').level, 33);
             EXPECT_EQ(ch(c, 'B').level, 44);
         }},
        {"ZZCA+\r", [](Client& c, pod7k::Pod7k&) { EXPECT_EQ(ch(c, 'A').level, 34); }},
        {"CB050F CCI7 CD101F\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(ch(c, 'B').level, 50);
             EXPECT_EQ(ch(c, 'C').level, 7);
             EXPECT_EQ(ch(c, 'D').level, 7); // 101 is ignored, the F still acts
             EXPECT_EQ(ch(c, 'D').on, 0);
         }},
        {"C?\r", [](Client&, pod7k::Pod7k&) {},
         "CA034F\nCB050F\nCC007F\nCD007F\nCE000F\nCF000F\nCG000F\nCH000F\n"},
        {"CB?CN?CT?\r", [](Client&, pod7k::Pod7k&) {}, "CB050F\n"},
        {"LAM:B:470\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(ch(c, 'B').lambda_nm, 470);
             EXPECT_STREQ(ch(c, 'B').label, "470");
             EXPECT_EQ(ch(c, 'B').LED_key, 20);
         }},
        {"LAM:C:5\r", // short text: the label takes the CR as its second character
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(ch(c, 'C').lambda_nm, 5);
             EXPECT_STREQ(ch(c, 'C').label, "5\r");
         }},
        {"LAMBDA:B3=777 LAMBDA:E0=1 LAMBDA:A4=2\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(c.Lambda[7], 777);
             EXPECT_EQ(c.Lambda[0], 365);
             EXPECT_EQ(c.Lambda[3], 435);
         }},
        {"Lambda CA+ is swallowed\r",
         [](Client& c, pod7k::Pod7k&) { EXPECT_EQ(ch(c, 'A').level, 34); }},
        {"XSETLAM:B=45:XYZW\rXSETLAM:G=1:Q\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_STREQ(ch(c, 'B').label, ":XY");
             EXPECT_STREQ(ch(c, 'G').label, ":Q\r");
         }},
        {"TEA=23 TEC=31 TLB=40 TSC=35 TPD=50 TLE=99 TVA=1234 VUB7200\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(c.Ambient_Temp, 23);
             EXPECT_EQ(c.Board_Temp, 31);
             EXPECT_EQ(ch(c, 'B').LED_temp, 40);
             EXPECT_EQ(ch(c, 'C').sink_temp, 35);
             EXPECT_EQ(ch(c, 'D').PSU_temp, 50);
             EXPECT_EQ(ch(c, 'E').LED_temp, 0);
             EXPECT_EQ(ch(c, 'A').volts, 1234);
             EXPECT_EQ(ch(c, 'B').usage, 7200u);
         }},
        {"VBL0VBL-VCN100VCN+\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(c.backlight, 0);
             EXPECT_EQ(c.contrast, 100);
         }},
        {"VBL100VBL+VBL101VCN300\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(c.backlight, 100);
             EXPECT_EQ(c.contrast, 100);
         }},
        {"VBL40VCN-\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(c.backlight, 40);
             EXPECT_EQ(c.contrast, 99);
         }},
        {"PORT:P=OFF\r", [](Client& c, pod7k::Pod7k&) { EXPECT_EQ(c.allow_buttons, 0); }},
        {"PORT:A=ON\r", [](Client& c, pod7k::Pod7k&) { EXPECT_EQ(c.allow_buttons, 1); }},
        {"PORT:x?\r", [](Client& c, pod7k::Pod7k&) { EXPECT_EQ(c.allow_buttons, 63); }},
        {"PORT:A=ON\r", [](Client& c, pod7k::Pod7k&) { EXPECT_EQ(c.allow_buttons, 1); }},
        {"XMODEL=\r", [](Client& c, pod7k::Pod7k&) { EXPECT_STREQ(c.qVx_Model, "Unknown"); },
         "POD_MODEL=qV-7160\n"},
        {"XMODEL=qV-7160\rXSERIAL=SN0042\rXFW_VER=3.2.1\rXHW_VER=2\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_STREQ(c.qVx_Model, "qV-7160\r");
             EXPECT_STREQ(c.qVx_Serial, "SN0042\r");
             EXPECT_STREQ(c.qVx_FW, "3.2.1\r");
             EXPECT_STREQ(c.qVx_HW, "2\r");
         }},
        {"XSERIAL=0123456789012345678901234567890123456789\r", // cut to the field
         [](Client& c, pod7k::Pod7k&) { EXPECT_STREQ(c.qVx_Serial, "0123456789012345678"); }},
        {"XFW_BAK:C=1.4.2\rXFW_BAK:D=0123456789ABCDEF\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_STREQ(c.back_FW[2], "1.4.2\r");
             EXPECT_STREQ(c.back_FW[3], "012345678");
             EXPECT_STREQ(c.back_FW[0], "Unknown");
         }},
        {"XREAD\r", [](Client&, pod7k::Pod7k&) {},
         "POD_MODEL=qV-7160\nXPOD_FW=1.0.655\nXPOD_HW=1\n"},
        {"XVER XFW_VER XHW_VER XSERIAL\r", [](Client&, pod7k::Pod7k&) {},
         "XPOD_FW=1.0.655\nXPOD_FW=1.0.655\nXPOD_HW=1\n"},
        // "=" straight before the line end is the question, not an empty text.
        {"XVER=\r", [](Client&, pod7k::Pod7k&) {}, "XPOD_FW=1.0.655\n"},
        {"XHW_VER=\r", [](Client& c, pod7k::Pod7k&) { EXPECT_STREQ(c.qVx_HW, "2\r"); },
         "XPOD_HW=1\n"},
        {"XSERIAL=\r",
         [](Client& c, pod7k::Pod7k&) { EXPECT_STREQ(c.qVx_Serial, "0123456789012345678"); }},
        {"ANBN ANEN ANCF\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(ch(c, 'B').analogue, 1);
             EXPECT_EQ(ch(c, 'E').analogue, 0);
         }},
        {"ANBF\r", [](Client& c, pod7k::Pod7k&) { EXPECT_EQ(ch(c, 'B').analogue, 0); }},
        // Host commands the pod accepts and ignores leave everything alone.
        {"XDBG=0x12345678 SQA5 AP3 AA+ CAP CSX CX XLIVE=YES QUIT SAVE XCOMMIT\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(ch(c, 'A').level, 34);
             EXPECT_EQ(ch(c, 'A').selected, 0);
         }},
        // Truncated and noisy lines: no field is overrun, nothing changes.
        {"LAM:A:\rLAMBDA:A1=\rXSETLAM:A=:\rXSETLAM:A=5\rTLA=\rVUA\rXFW_BAK:A=\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_STREQ(ch(c, 'A').label, "365");
             EXPECT_EQ(c.Lambda[1], 385);
             EXPECT_STREQ(c.back_FW[0], "Unknown");
         }},
        {"TVA=99999999999999999999\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(ch(c, 'A').volts, -1); // the largest value, cut to 16 bits
         }},
        // Usage is an unsigned 32-bit count of seconds: every value up to
        // 2^32 - 1 is kept whole, a longer number is held at the largest.
        {"VUA2147483648 VUB4294967295 VUC99999999999999\r",
         [](Client& c, pod7k::Pod7k&) {
             EXPECT_EQ(ch(c, 'A').usage, 2147483648u);
             EXPECT_EQ(ch(c, 'B').usage, 4294967295u);
             EXPECT_EQ(ch(c, 'C').usage, 4294967295u);
         }},
    };
    PodRig r;
    r.link_up("CSSAXF020BXF020CXF020DXF020\r");
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        r.controller(s.line);
        s.check(r.mirror(), r.pod());
        EXPECT_EQ(r.take_text(), s.answer);
    }
    EXPECT_FALSE(r.m.kernel().halted());
}

TEST(PodMirror, SwitchingFollowsTheModeAndTheBacklightFollowsItsSetting) {
    PodRig r;
    r.link_up("CSSASF020BXF020CXF020DXF020\r");
    r.controller("VBL40\r");
    EXPECT_DOUBLE_EQ(r.m.backlight_percent(), 40.0);
    r.controller("VBL-VBL-\r");
    EXPECT_DOUBLE_EQ(r.m.backlight_percent(), 38.0);
    // Channels are switched on only in modes 0 to 3; off in any mode.
    r.pod().buttons.Pod_Mode = pod7k::kModeSettings;
    r.controller("CAN CBS\r");
    EXPECT_EQ(r.mirror().Channel_data[0].on, 0);
    EXPECT_EQ(r.mirror().Channel_data[1].selected, 0);
    r.pod().buttons.Pod_Mode = pod7k::kModeAdvanced;
    r.controller("CSN\r"); // all selected channels: A
    EXPECT_EQ(r.mirror().Channel_data[0].on, 1);
    EXPECT_EQ(r.mirror().Channel_data[1].on, 0);
    r.pod().buttons.Pod_Mode = pod7k::kModeSettings;
    r.controller("CAF\r");
    EXPECT_EQ(r.mirror().Channel_data[0].on, 0);
    // On the Settings page the backlight bar follows: h = 80 x 38 / 100 + 1 = 31,
    // its top row at y = 39 in the outline's first column.
    r.pod().screens.disp_redraw();
    r.controller("VBL80\r");
    const auto& f = r.pod().display.frame;
    EXPECT_TRUE(f.pixel(120, 39));
    EXPECT_FALSE(f.pixel(120, 40));
    EXPECT_TRUE(f.pixel(130, 39));
    EXPECT_FALSE(f.pixel(130, 38));
}

// While any LED channel is on, selecting a channel switches it on and
// deselecting one switches it off; with all off, selection alone changes.
TEST(PodMirror, SelectionFollowsTheSwitchedState) {
    PodRig r;
    r.link_up("CSSASN020BXF020CXF020DXF020\r");
    ASSERT_EQ(r.mirror().LEDs_on, 1);
    r.controller("CBS\r");
    EXPECT_EQ(ch(r.mirror(), 'B').selected, 1);
    EXPECT_EQ(ch(r.mirror(), 'B').on, 1);
    r.controller("CAX\r");
    EXPECT_EQ(ch(r.mirror(), 'A').selected, 0);
    EXPECT_EQ(ch(r.mirror(), 'A').on, 0);
    r.controller("CSSAXF020BXF020CXF020DSF020\r");
    ASSERT_EQ(r.mirror().LEDs_on, 0);
    r.controller("CCS CDX\r");
    EXPECT_EQ(ch(r.mirror(), 'C').selected, 1);
    EXPECT_EQ(ch(r.mirror(), 'C').on, 0);
    EXPECT_EQ(ch(r.mirror(), 'D').selected, 0);
}

// A loaded LED whose wavelength two positions share (B1 is given C0's 525):
// both keys light for a selected channel, the lower position's key stays
// the channel's, and the select command goes out once.
TEST(PodMirror, ALoadedWavelengthOfTwoPositionsKeepsTheLowerOne) {
    PodRig r;
    r.link_up("CSSAXF020BXF020CSF020DXF020\r");
    r.controller("LAMBDA:B1=525\r");
    r.mirror().select_when_loaded = 4; // channel C
    r.controller("LAM:C:525\r");
    EXPECT_EQ(r.take_text(), "CCS\n");
    EXPECT_EQ(ch(r.mirror(), 'C').LED_key, 20); // B1's key, not C0's 25
    EXPECT_EQ(r.mirror().select_when_loaded, 0);
    EXPECT_TRUE(r.m.indicators()[20]);
    EXPECT_TRUE(r.m.indicators()[25]);
}

// Every byte value in every position of a line: the pod never stops and
// keeps answering.
TEST(PodMirror, NoiseNeverStopsThePod) {
    PodRig r;
    r.link_up();
    std::string noise;
    for (int i = 0; i < 2000; ++i) noise += static_cast<char>((i * 37 + i / 7) & 0xFF);
    r.controller(noise, 2 * kSecond);
    r.take_text();
    r.controller("\rXHW_VER\r");
    EXPECT_EQ(r.take_text(), "XPOD_HW=1\n");
}

} // namespace
} // namespace pod_test
