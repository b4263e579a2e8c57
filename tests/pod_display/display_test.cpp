// The display: frame-buffer bytes of texts and bars at the screens'
// coordinates, block marking, the chips receiving exactly the commands for
// the marked blocks, and whole screens against reviewed reference pictures.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "glass_text.hpp"
#include "pod7k_rig.hpp"
#include "screen_check.hpp"

namespace pod_test {
namespace {

using Frame = pod7k::Frame;
// The font table is indexed by the character code itself, six bytes a character, one for each
// column. A byte holds eight rows with bit 0 the lowest, because y counts up from the bottom of
// the glass: page p covers y = 8p to 8p + 7.
const std::uint8_t* glyph(char c) { return pod::kFont6x8.data() + c * 6; }

TEST(PodFrame, TextOnAPageBoundaryCopiesTheGlyphBytes) {
    Frame f(pod7k::rw_blocks);
    // The arguments are y, then x. y = 8 is row 0 of page 1, so the glyph bytes land unshifted;
    // two characters take columns 6 to 17, and the checks at columns 5 and 18 and on pages 0 and 2
    // catch any spill.
    f.puts(8, 6, "Ab", false);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(f.byte_at(1, 6 + k), glyph('A')[k]);
        EXPECT_EQ(f.byte_at(1, 12 + k), glyph('b')[k]);
    }
    EXPECT_EQ(f.byte_at(1, 5), 0);
    EXPECT_EQ(f.byte_at(1, 18), 0);
    EXPECT_EQ(f.byte_at(0, 6), 0);
    EXPECT_EQ(f.byte_at(2, 6), 0);
}

TEST(PodFrame, TextBetweenPagesChangesOnlyItsEightRows) {
    Frame f(pod7k::rw_blocks);
    // The area starts with every pixel set because on an empty frame a wrongly cleared
    // neighbouring row would go unnoticed. Twelve columns are filled so that column 6, just past
    // the glyph, is covered too.
    for (int x = 0; x < 12; ++x) {
        f.put_byte(1, x, 0xFF);
        f.put_byte(2, x, 0xFF);
    }
    f.puts(12, 0, "H", true); // inverted, rows 12 to 19
    for (int k = 0; k < 6; ++k) {
        const std::uint8_t g = static_cast<std::uint8_t>(~glyph('H')[k]);
        // Rows 8..11 stay set; rows 12..15 get the glyph's low nibble.
        EXPECT_EQ(f.byte_at(1, k), static_cast<std::uint8_t>(0x0F | (g << 4))) << k;
        // Rows 16..19 get its high nibble; rows 20..23 stay set.
        EXPECT_EQ(f.byte_at(2, k), static_cast<std::uint8_t>(0xF0 | (g >> 4))) << k;
    }
    EXPECT_EQ(f.byte_at(1, 6), 0xFF);
}

// Bit p of rewrite_Display stands for page p on the left chip and bit 8 + p for page p on the
// right chip, which starts at x = 120. A text can mark more than the page it lies on: at y = 24 it
// occupies page 3 but marks blocks 2, 3 and 4 (0x001C), and "qV" at y = 56 marks block 10 besides
// block 7.
TEST(PodFrame, TextsMarkTheirBlocks) {
    struct Case {
        int x, y;
        const char* text;
        std::uint16_t blocks;
    };
    const Case cases[] = {
        {0, 0, "OFF", 0x0001},
        {0, 8, "x", 0x0006},
        {0, 24, "W1 Preset", 0x001C},
        {0, 56, "qV", 0x0480},
        {130, 0, "385", 0x0100},
        {203, 48, "100", 0x6000},
        {200, 56, "T", 0x8000},
        // Cells that run onto the right chip mark its blocks too.
        {100, 24, "abcdef", 0x001C | 0x0800},
        {0, 12, "x", 0x0006}, // rows 12..19: pages 1 and 2
    };
    for (const Case& c : cases) {
        Frame f(pod7k::rw_blocks);
        f.puts(c.y, c.x, c.text, false);
        EXPECT_EQ(f.rewrite_Display, c.blocks) << c.x << "," << c.y;
    }
    Frame f(pod7k::rw_blocks);
    // The glass is 240 columns wide, so x = 240 is the first column outside it. Neither such a
    // text nor an empty one may mark a block.
    f.puts(0, 240, "x", false);
    f.puts(0, 0, "", false);
    EXPECT_EQ(f.rewrite_Display, 0);
}

TEST(PodFrame, CentredTexts) {
    Frame f(pod7k::rw_blocks);
    f.puts_centred(0, 131, "470", false); // starts at 131 - 9
    EXPECT_EQ(f.byte_at(0, 122 + 1), glyph('4')[1]);
    EXPECT_EQ(f.byte_at(0, 121), 0);
    Frame g(pod7k::rw_blocks);
    // Four characters are 24 columns wide, so centring on 6 would start at 6 - 12 = -6.
    g.puts_centred(0, 6, "wide", false); // negative start moves to 0
    EXPECT_EQ(g.byte_at(0, 1), glyph('w')[1]);
    Frame h(pod7k::rw_blocks);
    // Forty characters take 40 x 6 = 240 columns, and centring them on 120 gives a start of 0. No
    // block may be marked for a text of this length.
    h.puts_centred(0, 120, std::string(40, 'x').c_str(), false);
    EXPECT_EQ(h.rewrite_Display, 0);
}

struct BarCase {
    const char* what;
    int h;
    pod::BarStyle style;
    int col; // a column of the bar (0 to 22)
    std::uint8_t pages[8];
};

// A bar's lowest row is y = 9, so its top pixel is at y = 8 + h. With h = 10 that is y = 18, page
// 2 bit 2: an inner outline column has just that pixel (0x04), with no line at the foot, while an
// edge column is filled from y = 9 up (0xFE, 0x07). Odd columns of a striped bar also keep only
// the top pixel.
TEST(PodFrame, BarsByStyleAndHeight) {
    using pod::BarStyle;
    const BarCase cases[] = {
        // Level 0: h = 1, one row at y = 9 above the gap at y = 8.
        {"level 0", 1, BarStyle::solid, 5, {0, 0x02, 0, 0, 0, 0, 0, 0}},
        // Level 100: h = 47, top pixel y = 55.
        {"level 100", 47, BarStyle::solid, 5, {0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
        // Level 50: h = 24, top pixel y = 32 (page 4, bit 0).
        {"striped even column", 24, BarStyle::striped, 4, {0, 0xFE, 0xFF, 0xFF, 0x01, 0, 0, 0}},
        {"striped odd column", 24, BarStyle::striped, 5, {0, 0, 0, 0, 0x01, 0, 0, 0}},
        {"outline inside", 10, BarStyle::outline, 1, {0, 0, 0x04, 0, 0, 0, 0, 0}},
        {"outline edge", 10, BarStyle::outline, 22, {0, 0xFE, 0x07, 0, 0, 0, 0, 0}},
    };
    for (const BarCase& c : cases) {
        Frame f(pod7k::rw_blocks);
        // The old pattern proves that drawing a bar also erases: pages 1 to 7 must hold exactly
        // the expected bytes, with nothing of 0xAA left above a low bar, while page 0 must keep
        // it.
        for (int p = 0; p < 8; ++p) f.put_byte(p, 120 + c.col, 0xAA);
        f.bar(120, 23, c.h, c.style, 7);
        for (int p = 1; p < 8; ++p)
            EXPECT_EQ(f.byte_at(p, 120 + c.col), c.pages[p]) << c.what << " page " << p;
        EXPECT_EQ(f.byte_at(0, 120 + c.col), 0xAA) << c.what << ": the label row is not touched";
    }
}

// ---- the display chips ----

std::vector<std::uint8_t> tail(const std::vector<std::uint8_t>& v, std::size_t from) {
    // The start index must not exceed the size of the list; when equal, the result is empty,
    // meaning no command has arrived since the count was taken.
    return {v.begin() + static_cast<std::ptrdiff_t>(from), v.end()};
}

TEST(PodPanel, StartUpSequenceThenTheSplashThenNormalDisplay) {
    PodRig r;
    r.run_for(3 * kSecond);
    for (sim::DisplayChip* chip : {&r.m.panel().left(), &r.m.panel().right()}) {
        const auto& cmds = chip->commands();
        const std::vector<std::uint8_t> start = {0xE0, 0xA3, 0xA0, 0xC0, 0x23, 0x81, 0x2A,
                                                 0x2F, 0x40, 0xD2, 0xC0, 0xA5, 0xAF};
        // The sum is 13 start commands, three for each of eight pages, and the final one. Stopping
        // here on a short list keeps the fixed indexes below within range.
        ASSERT_GE(cmds.size(), start.size() + 8 * 3 + 1);
        EXPECT_EQ(std::vector<std::uint8_t>(cmds.begin(), cmds.begin() + 13), start);
        // Eight pages addressed from the top, then the memory shown.
        EXPECT_EQ(cmds[13], 0xB7);
        // Each page takes one page command and two column commands, so the eighth page command is
        // at index 13 + 21 = 34.
        EXPECT_EQ(cmds[13 + 7 * 3], 0xB0);
        EXPECT_EQ(cmds.back(), 0xA4);
        // Eight pages of 120 columns are one full frame, so this also proves that nothing was sent
        // twice.
        EXPECT_EQ(chip->data_bytes(), 8u * 120u);
        EXPECT_EQ(chip->contrast(), 0x2A);
    }
    EXPECT_EQ(r.m.panel().left().commands()[14], 0x10); // left chip: column 12
    EXPECT_EQ(r.m.panel().left().commands()[15], 0x0C);
    EXPECT_EQ(r.m.panel().right().commands()[15], 0x00);
    EXPECT_EQ(r.m.spi().rejected_transfers(), 0u);
}

TEST(PodPanel, OnlyTheMarkedBlocksAreSent) {
    PodRig r;
    r.link_up();
    sim::DisplayPanel& panel = r.m.panel();
    // Linking up has already sent commands and data, so only what follows these counts belongs to
    // the two texts.
    const std::size_t left0 = panel.left().commands().size();
    const std::size_t right0 = panel.right().commands().size();
    const std::uint64_t right_data0 = panel.right().data_bytes();
    r.pod().screens.disp_puts(16, 130, "Hi", false); // marks blocks 9, 10, 11 (right)
    r.pod().screens.disp_puts(24, 0, "W2", false);   // marks blocks 2, 3, 4 (left)
    r.run_for(300 * kMillisecond);
    // Blocks go out from the highest page down, and a marked block is sent as a whole page: "Hi"
    // is 12 columns wide, yet three times 120 bytes follow.
    EXPECT_EQ(tail(panel.right().commands(), right0),
              (std::vector<std::uint8_t>{0xB3, 0x10, 0x00, 0xB2, 0x10, 0x00, 0xB1, 0x10, 0x00}));
    EXPECT_EQ(panel.right().data_bytes() - right_data0, 3u * 120u);
    EXPECT_EQ(tail(panel.left().commands(), left0),
              (std::vector<std::uint8_t>{0xB4, 0x10, 0x0C, 0xB3, 0x10, 0x0C, 0xB2, 0x10, 0x0C}));
    // The glass shows it.
    EXPECT_EQ(r.m.glass()[63 - 17][131], glyph('H')[1] >> 1 & 1);
}

// ---- whole screens against reviewed pictures ----

void expect_screen(PodRig& r, const std::string& name) {
    // The namespace is spelled out to reach the three-argument function; ordinary lookup would
    // stop at the one defined here.
    pod_test::expect_screen(r.m, QV_POD_SCREENS, name);
}

void linked_with_identity(PodRig& r) {
    r.run_for(1200 * kMillisecond);
    r.controller("XMODEL=qV-7160\rXSERIAL=70042\rXFW_VER=2.7.1\rXHW_VER=2\r");
    r.controller("XFW_BAK:A=1.3\rXFW_BAK:B=1.3\rXFW_BAK:C=1.2\rXFW_BAK:D=1.3\r");
    r.controller("LAM:A:385\rLAM:B:470\rLAM:C:525\rLAM:D:630\r");
    // The later screens depend on these values: TVA=1195 shows as 11.95V, and VUA36360 is 36360 /
    // 3600 = 10.1 hours. Only channel A gets its own temperatures, so the 470 row of the
    // diagnostics shows zeros.
    r.controller("TEA=24 TEC=31 TLA=35 TSA=30 TPA=33 TVA=1195 VUA36360 VUB4294967295\r");
    r.controller("CSSASN050BXF020CSF075DXF000\r");
    // A failed assertion leaves only this helper, so the calling test still carries on.
    ASSERT_TRUE(
        r.run_until([&] { return (r.pod().Init_Flags & pod7k::kDisplayLive) != 0; }, 10 * kSecond));
    r.run_for(2 * kSecond);
}

TEST(PodScreens, Splash) {
    PodRig r;
    r.run_for(2500 * kMillisecond);
    expect_screen(r, "splash");
}

void expect_texts(PodRig& r, std::initializer_list<Placed> texts) {
    pod_test::expect_texts(r.m.glass(), texts);
}

TEST(PodScreens, WhiteMode) {
    PodRig r;
    linked_with_identity(r);
    expect_screen(r, "white_mode");
    // Bars at 120, 149, 176 and 203, 23 wide: labels centred at y 0 on 131,
    // 160, 187 and 214; a level's number just above its bar's top, h + 9
    // with h = level x 46 / 100 + 1.
    expect_texts(r, {{0, 0, "ON ", true},
                     {0, 56, "qV-7160"},
                     {0, 40, "White Mode    "},
                     {0, 24, "W1 Preset"},
                     {122, 0, "385"},
                     {151, 0, "470"},
                     {205, 0, "630"},
                     {122, 33, " 50"},
                     {151, 19, " 20"},
                     {178, 44, " 75"},
                     {205, 10, "  0"}});
}

TEST(PodScreens, AdvancedWithAnAnalogueChannel) {
    PodRig r;
    linked_with_identity(r);
    r.tap(8); // Advanced
    r.controller("ANBN\r", 1500 * kMillisecond);
    expect_screen(r, "advanced_analogue");
}

TEST(PodScreens, SettingsInformationAndDiagnostics) {
    PodRig r;
    linked_with_identity(r);
    r.tap(8);
    r.tap(41);
    // For the bars checked below, level 15 gives 15 x 38 / 100 = 5 in whole numbers, a height of 6
    // and its number at y = 15; level 50 gives a height of 20 and y = 29.
    r.run_for(1500 * kMillisecond);
    expect_screen(r, "settings");
    // Outline bars of height level x 38 / 100 + 1: backlight 15, contrast 50.
    expect_texts(r, {{60, 56, "      Settings      "},
                     {119, 0, "Back"},
                     {148, 0, "Cont"},
                     {122, 15, " 15"},
                     {151, 29, " 50"}});
    r.tap(5);
    r.run_for(1500 * kMillisecond);
    expect_screen(r, "information_1");
    expect_texts(r, {{60, 56, "   Information  1   "},
                     {0, 48, "Model:    qV-7160"},
                     {0, 40, "Serial:   70042"},
                     {0, 32, "Firmware: 2.7.1"},
                     {0, 24, "Hardware: 2"},
                     {170, 48, "Backend FW"},
                     {170, 40, "A: 1.3"},
                     {170, 24, "C: 1.2"}});
    r.tap(5);
    r.run_for(1500 * kMillisecond);
    // The largest count, 4294967295 s, is 1193046.47 hours and shows as 1193046.4: the tenths are
    // cut off, not rounded.
    expect_screen(r, "information_2");
    // Hours with one decimal from the full 32-bit count of seconds.
    expect_texts(r, {{60, 56, "   Information  2   "},
                     {0, 48, "   385:     10.1h"},
                     {0, 40, "   470: 1193046.4h"},
                     {0, 32, "   525:      0.0h"}});
    // The mode is set directly to get back from the information pages. Button 41 opened the
    // settings from Advanced earlier; with 2500 as second argument it leads to the diagnostics
    // instead.
    r.pod().buttons.Pod_Mode = pod7k::kModeAdvanced;
    r.tap(41, 2500);
    r.run_for(1500 * kMillisecond);
    expect_screen(r, "diagnostics_1");
    expect_texts(r, {{60, 56, "   Diagnostics  1   "},
                     {0, 40, " Chan  LAM  Sink   PSU   Sink "},
                     {0, 32, " 385:  35C   30C   33C  11.95V"},
                     {0, 24, " 470:   0C    0C    0C   0.00V"},
                     {0, 0, " Air:  24C Case:   31C"}});
}

// Identity texts redraw the page in modes 7 and 8 too: what changed
// without a redraw of its own (usage, temperatures) shows after one.
TEST(PodScreens, IdentityTextsRedrawInformation2AndDiagnostics) {
    struct Case {
        std::uint8_t mode;
        const char* quiet_change;
        Placed shown;
    };
    const Case cases[] = {
        {pod7k::kModeInformation2, "VUA7200\r", {0, 48, "   385:      2.0h"}},
        {pod7k::kModeDiagnostics1, "TLA=44\r", {0, 32, " 385:  44C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.text);
        PodRig r;
        linked_with_identity(r);
        r.pod().buttons.Pod_Mode = c.mode;
        // The mode was written straight into the field, so the page has to be asked for here.
        r.pod().screens.disp_redraw();
        r.run_for(1500 * kMillisecond);
        r.controller(c.quiet_change, 1500 * kMillisecond);
        const std::string want = c.shown.text;
        // The new value must still be absent at this point; otherwise the check after XVER would
        // pass without the identity text having redrawn anything.
        EXPECT_NE(text_at(r.m.glass(), c.shown.x, c.shown.y, static_cast<int>(want.size())), want)
            << "no redraw of its own";
        r.controller("XVER=1\r", 1500 * kMillisecond);
        expect_texts(r, {c.shown});
    }
}

} // namespace
} // namespace pod_test
