// The key word's bits as commands, the Single and Group modes, the Mode
// key's timing, the menu pages with their time-out, auto-repeat and the key lock.
#include "pod5x_rig.hpp"

namespace pod5x_test {
namespace {

using pod5x::kModeDiagnostics1;
using pod5x::kModeGroup;
using pod5x::kModeInfo1;
using pod5x::kModeInfo2;
using pod5x::kModeSettings;
using pod5x::kModeSingle;

void to_group(Pod5xRig& r) {
    r.press_for(kMode, 300);
    ASSERT_EQ(r.keys().Pod_Mode, kModeGroup);
    r.take_commands();
}

TEST(Pod5xKeys, EveryKeyBitInGroupModeWithThreeChannels) {
    struct Case {
        int bit;
        const char* sent;
    };
    for (const Case& c :
         {Case{kChanA, "CAS\r"}, Case{kChanB, "CBS\r"}, Case{kChanC, "CCS\r"}, Case{kChanD, ""},
          Case{kAUp, "CA+\r"}, Case{kADown, "CA-\r"}, Case{kBUp, "CB+\r"}, Case{kBDown, "CB-\r"},
          Case{kCUp, "CC+\r"}, Case{kCDown, "CC-\r"}, Case{kDUp, ""}, Case{kDDown, ""},
          Case{kOnOff, "CSN\r"}, Case{kMode, ""}}) {
        Pod5xRig r;
        r.link_up();
        to_group(r);
        r.press_for(c.bit, 100);
        EXPECT_EQ(r.take_commands(), c.sent) << "bit " << c.bit;
    }
    // Bits 1 and 2 carry no key.
    Pod5xRig r;
    EXPECT_FALSE(r.m.press(1));
    EXPECT_FALSE(r.m.press(2));
    EXPECT_FALSE(r.m.press(16));
    EXPECT_EQ(sim::Pod5xMachine::key_by_name("Mode"), kMode);
    EXPECT_EQ(sim::Pod5xMachine::key_by_name("Chan_C"), kChanC);
    EXPECT_EQ(sim::Pod5xMachine::key_by_name("D_Up"), kDUp);
    EXPECT_EQ(sim::Pod5xMachine::key_by_name("button_Mode"), -1);
}

// Single mode: a channel key first deselects (and switches off) every other
// selected channel; with two channels shown, channel C's keys do nothing.
TEST(Pod5xKeys, SingleAndGroupSelection) {
    struct Case {
        const char* name;
        const char* model;
        const char* state;
        bool group;
        int bit;
        const char* sent;
    };
    for (const Case& c : {
             Case{"solo, light on", "qV-530", "CSSASN020BXF020CXF020\r", false, kChanB,
                  "CAX\rCAF\rCBS\rCBN\r"},
             Case{"solo, light off", "qV-530", "CSSASF020BXF020CSF020\r", false, kChanB,
                  "CAX\rCCX\rCBS\r"},
             Case{"solo of the selected one deselects it", "qV-530", "CSSASN020BXF020CXF020\r",
                  false, kChanA, "CAX\rCAF\r"},
             Case{"group adds", "qV-530", "CSSASN020BXF020CXF020\r", true, kChanB, "CBS\rCBN\r"},
             Case{"group removes", "qV-530", "CSSASF020BSF020CXF020\r", true, kChanB, "CBX\rCBF\r"},
             Case{"two channels: C is not shown", "qV-520", "CSSAXF020BXF020\r", true, kChanC, ""},
             Case{"two channels: C up is not shown", "qV-520", "CSSAXF020BXF020\r", true, kCUp, ""},
         }) {
        Pod5xRig r;
        r.link_up(c.model, c.state);
        if (c.group) to_group(r);
        r.press_for(c.bit, 100);
        EXPECT_EQ(r.take_commands(), c.sent) << c.name;
    }
}

TEST(Pod5xKeys, OnOffTogglesThePodsLightAndChannelsFollowIt) {
    Pod5xRig r;
    r.link_up();
    to_group(r);
    r.press_for(kOnOff, 100);
    EXPECT_EQ(r.take_commands(), "CSN\r");
    EXPECT_EQ(r.mirror().LEDs_on, 1);
    r.press_for(kChanA, 100);
    EXPECT_EQ(r.take_commands(), "CAS\rCAN\r");
    r.press_for(kOnOff, 100);
    EXPECT_EQ(r.take_commands(), "CSF\r");
    EXPECT_EQ(r.mirror().LEDs_on, 0);
}

// The Mode key by how long it is held: under 1 s it toggles Single and Group
// (entering Single deselects every channel); 1 s opens the menu.
TEST(Pod5xKeys, ModeKeyTiming) {
    struct Case {
        const char* model;
        std::uint8_t from;
        int ms;
        std::uint8_t to;
        std::uint8_t menu;
        const char* sent;
    };
    for (const Case& c : {
             Case{"qV-530", kModeSingle, 500, kModeGroup, 0, ""},
             Case{"qV-530", kModeSingle, 900, kModeGroup, 0, ""},
             Case{"qV-530", kModeGroup, 500, kModeSingle, 0, "CAX\rCAF\rCCX\r"},
             Case{"qV-530", kModeSingle, 1200, kModeSettings, 1, ""},
             Case{"qV-530", kModeGroup, 1500, kModeSettings, 1, ""},
             // The three editions stay in Group mode.
             Case{"qV-530-Ivory", kModeGroup, 500, kModeGroup, 0, ""},
             Case{"qV-530-Ivory", kModeSingle, 500, kModeGroup, 0, ""},
         }) {
        Pod5xRig r;
        r.link_up(c.model, "CSSASN020BXF020CSF020\r");
        if (c.from == kModeGroup) {
            r.press_for(kMode, 300);
            r.take_commands();
        }
        ASSERT_EQ(r.keys().Pod_Mode, c.from);
        r.press_for(kMode, c.ms);
        EXPECT_EQ(r.keys().Pod_Mode, c.to) << c.model << " " << c.ms << " ms";
        EXPECT_EQ(r.keys().Pod_Menu_Mode, c.menu) << c.model << " " << c.ms << " ms";
        EXPECT_EQ(r.take_commands(), c.sent) << c.model << " " << c.ms << " ms";
    }
}

// The menu: short presses step the pages asking for the settings; 5 s
// without a key change, or holding Mode again, return to the previous mode.
TEST(Pod5xKeys, MenuPagesTheirStepsAndTheirTimeOut) {
    Pod5xRig r;
    r.link_up();
    to_group(r);
    r.press_for(kMode, 1200);
    ASSERT_EQ(r.keys().Pod_Mode, kModeSettings);
    EXPECT_EQ(r.take_commands(), "");
    for (std::uint8_t next : {kModeInfo1, kModeInfo2, kModeSettings}) {
        r.press_for(kMode, 200);
        EXPECT_EQ(r.keys().Pod_Mode, next);
        EXPECT_EQ(r.take_commands(), "V?\r");
    }
    // Settings: A's and B's up and down keys set backlight and contrast.
    struct Case {
        int bit;
        const char* sent;
    };
    for (const Case& c :
         {Case{kAUp, "VBL+\r"}, Case{kADown, "VBL-\r"}, Case{kBUp, "VCN+\r"},
          Case{kBDown, "VCN-\r"}, Case{kCUp, ""}, Case{kChanA, ""}, Case{kOnOff, ""}}) {
        r.press_for(c.bit, 100);
        EXPECT_EQ(r.take_commands(), c.sent) << "bit " << c.bit;
    }
    // The last key change was the release 150 ms ago: back after 5 s of quiet.
    r.run_for(4600 * kMillisecond);
    EXPECT_EQ(r.keys().Pod_Mode, kModeSettings);
    r.press_for(kAUp, 100); // a key change restarts the 5 s
    r.run_for(4600 * kMillisecond);
    EXPECT_EQ(r.keys().Pod_Mode, kModeSettings);
    EXPECT_EQ(r.take_commands(), "VBL+\r");
    r.run_for(400 * kMillisecond);
    EXPECT_EQ(r.keys().Pod_Mode, kModeGroup);
    EXPECT_EQ(r.keys().Pod_Menu_Mode, 0);
    EXPECT_EQ(r.take_commands(), "TX\r");
    // Held again inside the menu, Mode closes it.
    r.press_for(kMode, 1200);
    ASSERT_EQ(r.keys().Pod_Mode, kModeSettings);
    r.press_for(kMode, 1200);
    EXPECT_EQ(r.keys().Pod_Mode, kModeGroup);
    EXPECT_EQ(r.take_commands(), "TX\r");
}

// The editions leave the menu for Group mode, whatever they came from.
TEST(Pod5xKeys, EditionsLeaveTheMenuForGroupMode) {
    Pod5xRig r;
    r.link_up("qV-530-Ivory");
    ASSERT_EQ(r.keys().Pod_Mode, kModeSingle);
    r.press_for(kMode, 1200);
    ASSERT_EQ(r.keys().Pod_Mode, kModeSettings);
    r.press_for(kMode, 1200);
    EXPECT_EQ(r.keys().Pod_Mode, kModeGroup);
    EXPECT_EQ(r.take_commands(), "TX\r");
}

// Channel A or B within the second after Mode is pressed: Settings or the
// diagnostics page, in and out; Mode's release then toggles nothing.
TEST(Pod5xKeys, ModeWithChannelAOrB) {
    struct Step {
        int bit;
        std::uint8_t mode;
        const char* sent;
    };
    Pod5xRig r;
    r.link_up();
    for (const Step& s :
         {Step{kChanA, kModeSettings, ""}, Step{kChanA, kModeSingle, "TX\r"},
          Step{kChanB, kModeDiagnostics1, "T?\r"}, Step{kChanB, kModeSingle, "TX\r"},
          Step{kChanB, kModeDiagnostics1, "T?\r"}, Step{kChanA, kModeSettings, ""}}) {
        r.m.press(kMode);
        r.run_for(200 * kMillisecond);
        r.press_for(s.bit, 100);
        r.m.release(kMode);
        r.run_for(150 * kMillisecond);
        EXPECT_EQ(r.keys().Pod_Mode, s.mode) << s.bit;
        EXPECT_EQ(r.take_commands(), s.sent) << s.bit;
    }
}

// Held up and down keys repeat 150 ms after the press, then every 50 ms:
// held 375 ms, at 0, 150, 200, 250, 300 and 350 ms.
TEST(Pod5xKeys, UpAndDownKeysRepeat) {
    Pod5xRig r;
    r.link_up();
    r.press_for(kAUp, 375);
    EXPECT_EQ(r.take_commands(), "CA+\rCA+\rCA+\rCA+\rCA+\rCA+\r");
    // A channel key does not repeat.
    r.press_for(kChanA, 375);
    EXPECT_EQ(r.take_commands(), "CAS\r");
}

TEST(Pod5xKeys, TheControllerCanLockTheKeys) {
    Pod5xRig r;
    r.link_up();
    r.controller("PORT:A=OFF\r");
    r.press_for(kChanA, 100);
    r.press_for(kMode, 300);
    EXPECT_EQ(r.take_commands(), "");
    EXPECT_EQ(r.keys().Pod_Mode, kModeSingle);
    r.controller("PORT:A=ON\r");
    r.press_for(kChanA, 100);
    EXPECT_EQ(r.take_commands(), "CAS\r");
}

} // namespace
} // namespace pod5x_test
