// The three-channel scanner and mirror: controller lines, one table row
// each, and what the mirror holds after each, malformed and truncated lines
// and lines of the four-channel language that this pod does not take included.
#include <cstring>
#include <functional>

#include "pod5x_rig.hpp"

namespace pod5x_test {
namespace {

using pod5x::Client;
using pod5x::kFlagOn;
using pod5x::kFlagSelected;

// One row of the table. The test feeds line to a newly linked pod and then asks holds about the
// mirror; name serves just to tell the rows apart in a failure message.
struct MirrorCase {
    const char* name;
    // Carries its own "\r", and may hold several lines. Being a plain C string, it cannot carry a
    // NUL in its middle.
    const char* line;
    // Looks at the fields it names and no others, so an unwanted change elsewhere in the mirror
    // passes unless the row checks for it.
    std::function<bool(const Client&)> holds;
};

// Rows compare flags with ==, so a further flag bit set by mistake fails them too.
constexpr std::uint8_t kOnSel = kFlagOn | kFlagSelected;

// Every row starts from the state of link_up: A, B, C at level 20, none selected or on.
const MirrorCase kMirrorCases[] = {
    {"state report", "CSSASN050BXF000CSF100\r",
     [](const Client& c) {
         // A group is a letter, S or X for selected, N or F for on, and three digits. C is
         // selected but off, so it does not count in LEDs_on, which stays at 1 for A.
         return c.Channel_data[0].flags == kOnSel && c.Channel_data[0].level == 50 &&
                c.Channel_data[1].flags == 0 && c.Channel_data[1].level == 0 &&
                c.Channel_data[2].flags == kFlagSelected && c.Channel_data[2].level == 100 &&
                c.LEDs_on == 1;
     }},
    {"a level above 100 skips its group", "CSSASN300BSN010\r",
     [](const Client& c) {
         // A keeps its flags as well as its level: the "SN" ahead of the bad 300 must not be
         // applied on its own. The scan then still finds B's group.
         return c.Channel_data[0].flags == 0 && c.Channel_data[0].level == 20 &&
                c.Channel_data[1].flags == kOnSel && c.Channel_data[1].level == 10;
     }},
    {"a truncated group is not applied", "CSSASN050B\r",
     [](const Client& c) {
         // Groups take effect one by one, so A's stands although the line breaks off after it. B
         // at 20 rather than 0 shows that missing digits are not read as zero.
         return c.Channel_data[0].level == 50 && c.Channel_data[1].level == 20;
     }},
    {"channel D is no group of the report", "CSSDSN050\r",
     [](const Client& c) { return c.Channel_data[3].flags == 0 && c.Channel_data[3].level == 0; }},
    {"CSS alone selects nothing", "CSS\r",
     [](const Client& c) { return c.Channel_data[0].flags == 0 && c.Channel_data[2].flags == 0; }},
    {"set level", "CAI35\r", [](const Client& c) { return c.Channel_data[0].level == 35; }},
    {"level above 100 ignored", "CAI101\r",
     [](const Client& c) { return c.Channel_data[0].level == 20; }},
    {"level and on", "CB45N\r",
     [](const Client& c) {
         // Switching on this way does not select the channel.
         return c.Channel_data[1].level == 45 && c.Channel_data[1].flags == kFlagOn;
     }},
    {"steps", "CA+CA+CC-\r",
     [](const Client& c) {
         // Three commands in one line without separators: A goes 20, 21, 22 and C goes 20, 19.
         return c.Channel_data[0].level == 22 && c.Channel_data[2].level == 19;
     }},
    {"select then the simultaneous on", "CASCCSCSN\r",
     [](const Client& c) {
         // "CSN" switches on the channels selected just before it, A and C; B, not selected, stays
         // off.
         return c.Channel_data[0].flags == kOnSel && c.Channel_data[2].flags == kOnSel &&
                c.Channel_data[1].flags == 0;
     }},
    {"CSX is no deselection", "CASCSX\r",
     [](const Client& c) { return c.Channel_data[0].flags == kFlagSelected; }},
    {"label with the wavelength sign, cut to its field", "LAM:B:470nm-long-name\r",
     [](const Client& c) {
         // The literal is split because a hex escape swallows all hex digits after it: "\x0b470"
         // would be one character. The sign and eight characters of the name are kept.
         return std::strcmp(c.Channel_data[1].label, "\x0b"
                                                     "470nm-lo") == 0;
     }},
    {"label of record D", "LAM:D:630\r",
     [](const Client& c) {
         return std::strcmp(c.Channel_data[3].label, "\x0b"
                                                     "630") == 0;
     }},
    {"XSETLAM keeps the colon and eight characters", "XSETLAM:A=25:ABCDEFGHIJK\r",
     [](const Client& c) {
         // The number is in tenths: 25 gives 2.5, which a float holds exactly, so == is sound
         // here. The colon and eight letters make nine characters.
         return std::strcmp(c.Channel_data[0].label, ":ABCDEFGH") == 0 &&
                c.Channel_data[0].setlam == 2.5f;
     }},
    {"XSETLAM at the line's end reads nothing beyond it", "XSETLAM:C=99:X\r",
     [](const Client& c) {
         // A text shorter than the field must end at the line end, so the label is two characters
         // with nothing after them. The 99 leaves 7.0 in the mirror, not 9.9.
         return std::strcmp(c.Channel_data[2].label, ":X") == 0 && c.Channel_data[2].setlam == 7.0f;
     }},
    {"LED, sink temperature and voltage lines", "TLA0025\rTSB0031\rTVC0095\r",
     [](const Client& c) {
         // The digits are decimal despite their leading zeros; read as octal, 0025 would give 21.
         // A different channel for each quantity shows up a value stored in the wrong record.
         return c.Channel_data[0].LED_temp == 25 && c.Channel_data[1].sink_temp == 31 &&
                c.Channel_data[2].volts == 95;
     }},
    {"usage keeps all 32 bits", "VUB4000000000\r",
     [](const Client& c) { return c.Channel_data[1].usage == 4000000000u; }},
    {"identity texts to the line end, at most 9 characters",
     "XSERIAL=530-0042-77\rXFW_VER=3.1.4\rXHW_VER=B\rXDATA_VER=12\r",
     [](const Client& c) {
         // The serial number has eleven characters and loses its last two. The shorter texts show
         // that dots are kept and that nothing follows the end.
         return std::strcmp(c.qVx_Serial, "530-0042-") == 0 &&
                std::strcmp(c.qVx_FW, "3.1.4") == 0 && std::strcmp(c.qVx_HW, "B") == 0 &&
                std::strcmp(c.qVx_Data, "12") == 0;
     }},
    {"XVER= is the controller's firmware", "XVER=3.2\r",
     [](const Client& c) { return std::strcmp(c.qVx_FW, "3.2") == 0; }},
    {"key lock", "PORT:A=OFF\r", [](const Client& c) { return c.allow_buttons == 0; }},
    // The four-channel language's lines that this pod does not take.
    {"no level report", "CSMA050\r", [](const Client& c) { return c.Channel_data[0].level == 20; }},
    {"no '=' between letter and digits", "TLA=25 TVA=1195\r",
     [](const Client& c) {
         // Both fields start at 0, so a scanner that stepped over the "=" would show up as 25 or
         // 1195.
         return c.Channel_data[0].LED_temp == 0 && c.Channel_data[0].volts == 0;
     }},
    {"no environment or analogue lines", "TEA25 ANAN\r",
     [](const Client& c) { return c.Ambient_Temp == 0 && c.Channel_data[0].flags == 0; }},
    {"wavelength lines with a colon and position 0 are skipped", "LAMBDA:A0:365\r",
     [](const Client& c) { return c.Channel_data[0].level == 20 && c.Channel_data[0].flags == 0; }},
    {"channel D has no commands", "CDI50 CDS\r",
     [](const Client& c) { return c.Channel_data[3].level == 0 && c.Channel_data[3].flags == 0; }},
    {"keywords anywhere, noise skipped", "xxCAI7yyCB+zz\r",
     [](const Client& c) { return c.Channel_data[0].level == 7 && c.Channel_data[1].level == 21; }},
};

TEST(Pod5xMirror, ControllerLinesAsATable) {
    for (const MirrorCase& mc : kMirrorCases) {
        // A new rig for each row keeps levels, flags and labels of one row out of the next.
        Pod5xRig r;
        r.link_up();
        r.controller(mc.line);
        EXPECT_TRUE(mc.holds(r.mirror())) << mc.name << ": " << mc.line;
        // None of the table's lines may draw an answer, not even those that change the mirror.
        EXPECT_EQ(r.take_text(), "") << mc.name;
    }
}

// The model text names the model code and the channels shown, and is not
// stored: the Info 1 row keeps "Unknown".
TEST(Pod5xMirror, ModelCodesAndChannelCounts) {
    // A code of 0 stands for a text that matches no known model; such a pod still shows three
    // channels.
    struct Case {
        const char* text;
        std::uint8_t code;
        int channels;
    };
    // "qV-530-I" also begins with "qV-530", yet must give 'W', and letters after the "I" change
    // nothing. A text cut short, an unknown number and a capital "Q" all give 0.
    for (const Case& c : {Case{"qV-530", 'C', 3}, Case{"qV-530-Ivory", 'W', 3},
                          Case{"qV-530-I", 'W', 3}, Case{"qV-520", 'B', 2}, Case{"qV-52", 0, 3},
                          Case{"qV-7160", 0, 3}, Case{"QV-530", 0, 3}}) {
        Pod5xRig r;
        // Long enough to pass the splash, which ends at 2.605 s.
        r.run_for(3 * kSecond);
        r.controller(std::string("XMODEL=") + c.text + "\r");
        EXPECT_EQ(r.mirror().model_code(), c.code) << c.text;
        EXPECT_EQ(r.mirror().channels(), c.channels) << c.text;
        EXPECT_STREQ(r.mirror().qVx_Model, "Unknown") << c.text;
    }
}

// Only "XREAD" and "XVER" are answered, with the pod's firmware version.
TEST(Pod5xMirror, QueriesAndTheirAnswers) {
    struct Case {
        const char* line;
        const char* answer;
    };
    // "XVER=" without a value counts as the query, while "XVER=3.2" in the table above stores a
    // text. The "C?" answers come from the mirror: level 20 and off reads "020F", and D is listed
    // at 000 although it takes no commands.
    for (const Case& c :
         {Case{"XREAD\r", "XPOD_VER=1.1.15\n"}, Case{"XVER\r", "XPOD_VER=1.1.15\n"},
          Case{"XVER=\r", "XPOD_VER=1.1.15\n"}, Case{"XMODEL\r", ""}, Case{"XMODEL=\r", ""},
          Case{"XSERIAL\r", ""}, Case{"XFW_VER\r", ""}, Case{"XHW_VER\r", ""}, Case{"LAMS\r", ""},
          Case{"CSS?\r", ""}, Case{"CA?\r", "CA020F\n"},
          Case{"C?\r", "CA020F\nCB020F\nCC020F\nCD000F\n"},
          Case{"RESET SAVE QUIT STOP XCOMMIT\r", ""}}) {
        Pod5xRig r;
        r.link_up();
        r.controller(c.line);
        EXPECT_EQ(r.take_text(), c.answer) << c.line;
    }
}

// "VW": a "W" at the top right for 250 ms while the redraw waits.
TEST(Pod5xMirror, WritingNVShowsAWForAQuarterSecond) {
    Pod5xRig r;
    r.link_up();
    // Reads the glass afresh at each call. Two dark pixels stand for the whole glyph, which is
    // enough as long as the screen beneath leaves them light.
    const auto w_shown = [&] {
        // The "W" glyph's left column at x 121, rows 0 to 5 from the top.
        return r.m.glass()[0][121] == 1 && r.m.glass()[5][121] == 1;
    };
    // Confirms that the screen beneath does leave those pixels light; without this the later
    // checks would prove nothing.
    EXPECT_FALSE(w_shown());
    r.controller("VW\r", 100 * kMillisecond);
    EXPECT_TRUE(w_shown());
    // A new level calls for a redraw about 150 ms into the 250, and the "W" must outlast it.
    r.controller("CAI90\r", 50 * kMillisecond);
    EXPECT_TRUE(w_shown());
    // Brings the time to about 450 ms: the 250 ms of the "W" and then the 80 ms that a full screen
    // takes to go out, with some to spare.
    r.run_for(300 * kMillisecond);
    EXPECT_FALSE(w_shown());
}

} // namespace
} // namespace pod5x_test
