// The channel model driven through its operations on a booted controller:
// what changes, and which port hears which line.
//
// With the stored defaults every LED is at 20 % and unselected, options 1 to
// 3 are on, V24 prefers CX lines and is not live, the pod prefers CSS lines
// and is live, and the channel ports take CSS lines.

#include "board7k.hpp"
#include "machine_fixture.hpp"

namespace c7k_test {
namespace {

using controller7k::Channels;
namespace led_flag = controller7k::led_flag;

// These bits live in the flags byte of Channel_data, which is indexed by channel. Whether a
// channel is selected is not among them: that bit sits in led_flags of the LED record the channel
// currently uses.
constexpr std::uint8_t kOn = Channels::kOn;
constexpr std::uint8_t kCool = Channels::kCoolDemand;
constexpr std::uint8_t kPsuHot = Channels::kPsuHot;
constexpr std::uint8_t kSinkHot = Channels::kSinkHot;

// Two index spaces meet in these helpers. flags() takes a channel index, 0 for A up to 7 for H,
// while selected() takes an LED record number. With the stored defaults A to D use records 0, 4, 8
// and 12, and E, F and H use 16, 17 and 19, so an index from one space is wrong in the other.
class ChannelsTest : public MachineTest {
  protected:
    Channels& ch() { return c().chans; }
    std::uint8_t flags(int idx) { return ch().Channel_data[idx].flags; }
    bool selected(int record) { return (led(record).led_flags & led_flag::selected) != 0; }
};

// ------------------------------------------------------------ switching

TEST_F(ChannelsTest, SwitchingOnSelectsAndTellsRequesterLivePortsAndModule) {
    ch().set_chan_on(v24(), 'A');
    const Seen s = seen();
    EXPECT_EQ(s.v24, Lines{"CA020N"});
    EXPECT_EQ(s.pod, Lines{"CSSASN020"});
    // A module's line carries a pair of channels, the LED channel and its ext partner: A with E, B
    // with F, C with G, D with H. The E group is sent although only A changed.
    EXPECT_EQ(s.chan[0], Lines{"CSSASN020EXF020"});
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(s.chan[k].empty()) << k;
    EXPECT_EQ(flags(0), kOn | kCool);
    EXPECT_TRUE(selected(0));
}

TEST_F(ChannelsTest, SwitchingOffDeselectsKeepsCoolingAndTellsModuleTwice) {
    ch().set_chan_on(v24(), 'A');
    // Takes away the lines of the switch-on, so that the next seen() holds just what the
    // switch-off sends.
    seen();
    ch().set_chan_off(v24(), 'A');
    Seen s = seen();
    EXPECT_EQ(s.v24, Lines{"CA020F"});
    EXPECT_EQ(s.pod, Lines{"CSSAXF020"});
    // Both lines already show X and F, so A is off and deselected (option 2) by the time the first
    // one is composed.
    EXPECT_EQ(s.chan[0], (Lines{"CSSAXF020EXF020", "CSSAXF020EXF020"}));
    // Cooling outlives the light. The flag goes when a later 'L' temperature below 300 arrives for
    // a dark channel, as the StoreTemp cases show.
    EXPECT_EQ(flags(0), kCool);
    EXPECT_FALSE(selected(0));

    // A global switch-off afterwards finds nothing selected: only the full line.
    ch().set_chan_off(v24(), 'S');
    s = seen();
    EXPECT_EQ(s.v24, Lines{"CSSAXF020BXF020CXF020DXF020"});
    EXPECT_TRUE(s.pod.empty());
    EXPECT_EQ(flags(0) & kOn, 0);
    EXPECT_FALSE(selected(0));
}

TEST_F(ChannelsTest, WithoutOption3AnIndividuallySwitchedChannelSurvivesGlobalOff) {
    // Bit n of the mask stands for option n, so 0x06 leaves option 3 off and switching on no
    // longer selects. Global off acts on selected channels, which is why A stays lit below.
    set_options(0x06); // options 1 and 2
    ch().set_chan_on(v24(), 'A');
    EXPECT_FALSE(selected(0));
    ch().set_chan_off(v24(), 'S');
    seen();
    EXPECT_EQ(flags(0) & kOn, kOn);
}

TEST_F(ChannelsTest, SelectingWhileGloballyOffSwitchesOffUntilGlobalOn) {
    ch().set_chan_on(v24(), 'A');
    seen();
    // A was already selected by option 3 and lit. Selecting it again brings it in line with the
    // global state, which is still off, so it goes dark. Unlike set_chan_off under option 2, this
    // path keeps the selection, and the global switch-on below can therefore find A.
    ch().select_chan(v24(), 'A');
    EXPECT_EQ(seen().v24, Lines{"CA020F"});
    EXPECT_EQ(flags(0) & kOn, 0);
    EXPECT_TRUE(selected(0));

    ch().set_chan_on(v24(), 'S');
    const Seen s = seen();
    // A global switch reports each channel it switches in the requester's form and then closes
    // with one full line of A to D.
    EXPECT_EQ(s.v24, (Lines{"CA020N", "CSSASN020BXF020CXF020DXF020"}));
    EXPECT_EQ(ch().Global_OnOff, 1);
    EXPECT_EQ(flags(0) & kOn, kOn);
}

TEST_F(ChannelsTest, GlobalSwitchingTakesSelectedLedAndExtChannelsInOrder) {
    // C is on by itself, unselected, and must be left alone.
    set_options(0x06);
    ch().set_chan_on(v24(), 'C');
    // F is selected before B on purpose: the lines below still come as B, then F, so the group
    // runs in channel order and not in the order of selection.
    ch().select_chan(v24(), 'F');
    ch().select_chan(v24(), 'B');
    seen();

    ch().set_chan_on(v24(), 'S');
    Seen s = seen();
    EXPECT_EQ(s.v24, (Lines{"CB020N", "CF020N", "CSSAXF020BSN020CXN020DXF020"}));
    EXPECT_EQ(s.pod, (Lines{"CSSBSN020", "CSSFSN020"}));
    // Chan B's module hears B and F each through its short line.
    EXPECT_EQ(s.chan[1], (Lines{"CSSBSN020FSF020", "CSSBSN020FSN020"}));
    // B, an LED channel, asks for cooling when switched on. F, an ext channel, gets the on bit
    // alone.
    EXPECT_EQ(flags(1), kOn | kCool);
    EXPECT_EQ(flags(5), kOn);

    ch().set_chan_off(v24(), 'S');
    s = seen();
    // C shows XN before and after: it is lit but not selected, so neither global command touches
    // it.
    EXPECT_EQ(s.v24, (Lines{"CB020F", "CF020F", "CSSAXF020BSF020CXN020DXF020"}));
    EXPECT_EQ(ch().Global_OnOff, 0);
    EXPECT_EQ(flags(1) & kOn, 0);
    EXPECT_EQ(flags(5) & kOn, 0);
    EXPECT_EQ(flags(2) & kOn, kOn);
    // Switching off through the group does not deselect.
    EXPECT_TRUE(selected(4));
    EXPECT_TRUE(selected(17));
}

TEST_F(ChannelsTest, LetterNAddressesChannelAForSwitching) {
    // The reply names A, not N. This alias holds for switching; setting a level, stepping and
    // selecting ignore N, as the tests below check.
    ch().set_chan_on(v24(), 'N');
    EXPECT_EQ(seen().v24, Lines{"CA020N"});
    EXPECT_EQ(flags(0) & kOn, kOn);
}

TEST_F(ChannelsTest, SelectionCommandsIgnoreLettersOutsideAToH) {
    // S and T are real targets for set_chan_on and set_chan_off, but selecting, deselecting and
    // pulsing take a single channel from A to H. Anything else returns without a line to V24, the
    // pod or module A.
    for (char letter : {'N', 'S', 'T', 'Z'}) {
        ch().select_chan(v24(), letter);
        ch().deselect_chan(v24(), letter);
        ch().pulse_chan(v24(), letter);
    }
    const Seen s = seen();
    EXPECT_TRUE(s.v24.empty());
    EXPECT_TRUE(s.pod.empty());
    EXPECT_TRUE(s.chan[0].empty());
    EXPECT_FALSE(selected(0));
}

TEST_F(ChannelsTest, DeselectSwitchesOffAndReportsEvenWithoutChange) {
    // D is neither lit nor selected here. The requester and D's module are told all the same, so a
    // host can count on an answer to this command.
    ch().deselect_chan(v24(), 'D');
    const Seen s = seen();
    EXPECT_EQ(s.v24, Lines{"CD020F"});
    EXPECT_EQ(s.chan[3], Lines{"CSSDXF020HXF020"});
}

TEST_F(ChannelsTest, TtlChannelDrivesTheOutputLineAndSaysNothing) {
    ch().set_chan_on(v24(), 'T');
    // The pin itself is read, because T has no report line that could show the change.
    EXPECT_TRUE(m.gpio().output_level(controller7k::pins::TtlOut));
    ch().set_chan_off(v24(), 'T');
    EXPECT_FALSE(m.gpio().output_level(controller7k::pins::TtlOut));
    const Seen s = seen();
    EXPECT_TRUE(s.v24.empty());
    EXPECT_TRUE(s.pod.empty());
}

// --------------------------------------------------------------- levels

struct LevelCase {
    char letter;
    int n;
    int record;       // the record that should (or should not) change
    float expected;   // its level afterwards
    const char* line; // V24's answer, or null for none
};

// ChannelsTest is already a gtest fixture, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second Test base and make the class ambiguous.
class SetLevel : public ChannelsTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(SetLevel, AcceptsZeroToHundredOnAToH) {
    const LevelCase& k = GetParam();
    // Both ends of 0 to 100 are accepted. A value outside, or a letter outside A to H, leaves the
    // stored 20 in place and gets no answer. S is refused here although the step commands accept
    // it.
    ch().set_chan_level(v24(), k.letter, k.n);
    EXPECT_FLOAT_EQ(led(k.record).level, k.expected);
    EXPECT_EQ(seen().v24, k.line != nullptr ? Lines{k.line} : Lines{});
}

INSTANTIATE_TEST_SUITE_P(Cases, SetLevel,
                         ::testing::Values(LevelCase{'A', 100, 0, 100.0f, "CA100F"},
                                           LevelCase{'A', 0, 0, 0.0f, "CA000F"},
                                           LevelCase{'A', 101, 0, 20.0f, nullptr},
                                           LevelCase{'A', -1, 0, 20.0f, nullptr},
                                           LevelCase{'E', 55, 16, 55.0f, "CE055F"},
                                           LevelCase{'N', 50, 0, 20.0f, nullptr},
                                           LevelCase{'S', 50, 0, 20.0f, nullptr},
                                           LevelCase{'T', 50, 0, 20.0f, nullptr}));

struct StepCase {
    char letter;
    bool up;
    float start;
    float expected;
    const char* line;
};

class StepOne : public ChannelsTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepOne, StepsByOneWithinLimitsAndAlwaysReports) {
    const StepCase& k = GetParam();
    const int record = usr().led_of_chan[controller7k::chan_to_idx(k.letter)];
    // Written straight into the record, because set_chan_level takes whole numbers and could not
    // produce starts such as 99.5.
    led(record).level = k.start;
    if (k.up)
        ch().inc_chan_level(v24(), k.letter);
    else
        ch().dec_chan_level(v24(), k.letter);
    // The limit is tested on the level before the step, and the result is not clamped: 99.5 is
    // below 100, so it becomes 100.5, and 0.5 becomes -0.5. The report does clamp, to 100 and 000.
    // A level already at its limit stays put but is still reported.
    EXPECT_FLOAT_EQ(led(record).level, k.expected);
    EXPECT_EQ(seen().v24, Lines{k.line});
}

INSTANTIATE_TEST_SUITE_P(Cases, StepOne,
                         ::testing::Values(StepCase{'A', true, 20.0f, 21.0f, "CA021F"},
                                           StepCase{'A', true, 100.0f, 100.0f, "CA100F"},
                                           StepCase{'A', true, 99.5f, 100.5f, "CA100F"},
                                           StepCase{'B', false, 0.0f, 0.0f, "CB000F"},
                                           StepCase{'B', false, 0.5f, -0.5f, "CB000F"},
                                           StepCase{'H', false, 20.0f, 19.0f, "CH019F"}));

TEST_F(ChannelsTest, SteppingIgnoresLettersOutsideAToHAndS) {
    // S is missing from this list because it steps the group A to D instead. N is not taken as A
    // here, so record 0 keeps its 20.
    for (char letter : {'N', 'T', 'Z'}) {
        ch().inc_chan_level(v24(), letter);
        ch().dec_chan_level(v24(), letter);
    }
    EXPECT_TRUE(seen().v24.empty());
    EXPECT_FLOAT_EQ(led(0).level, 20.0f);
}

struct GroupCase {
    bool up;
    float start[4];
    float expected[4];
    Lines lines; // V24's answers; empty when nothing is reported
};

class StepGroup : public ChannelsTest, public ::testing::WithParamInterface<GroupCase> {};

// The largest of the four levels sets one factor for the whole group. From 50 and 25 a step up
// uses 51 / 50, giving 51 and 25.5; a step down from 10 uses 9 / 10, so 1 becomes 0.9. Reports
// round to the nearest whole number, halves upwards: 25.5 reads 026 and 24.5 reads 025.
TEST_P(StepGroup, KeepsRatiosWhileTheBrightestMovesByOne) {
    const GroupCase& k = GetParam();
    for (int idx = 0; idx < 4; ++idx) led(usr().led_of_chan[idx]).level = k.start[idx];
    if (k.up)
        ch().inc_chan_level(v24(), 'S');
    else
        ch().dec_chan_level(v24(), 'S');
    // The tolerance absorbs the small rest that the single-precision arithmetic leaves.
    // GroupStepRoundsOffsetAndCorrectionSeparately checks the exact values.
    for (int idx = 0; idx < 4; ++idx)
        EXPECT_NEAR(led(usr().led_of_chan[idx]).level, k.expected[idx], 1e-4) << "channel " << idx;
    EXPECT_EQ(seen().v24, k.lines);
    // The ext channels E to H are no part of the group and keep their default level.
    for (int record = 16; record < 20; ++record) EXPECT_FLOAT_EQ(led(record).level, 20.0f);
}

// The edge cases matter most. From a largest level of 1 a step down scales by 0.1 instead of going
// to 0, which would lose the ratios between channels. At 100 a step up changes and reports
// nothing. With all four at 0, down is silent, while up sends four lines although the levels still
// read 000.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepGroup,
    ::testing::Values(
        GroupCase{
            true, {50, 25, 0, 0}, {51, 25.5f, 0, 0}, {"CA051F", "CB026F", "CC000F", "CD000F"}},
        GroupCase{
            false, {50, 25, 0, 0}, {49, 24.5f, 0, 0}, {"CA049F", "CB025F", "CC000F", "CD000F"}},
        GroupCase{true, {0, 0, 0, 0}, {0, 0, 0, 0}, {"CA000F", "CB000F", "CC000F", "CD000F"}},
        GroupCase{false, {0, 0, 0, 0}, {0, 0, 0, 0}, {}},
        GroupCase{false,
                  {1, 0.5f, 0.2f, 0},
                  {0.1f, 0.05f, 0.02f, 0},
                  {"CA000F", "CB000F", "CC000F", "CD000F"}},
        GroupCase{
            false, {10, 1, 1, 1}, {9, 0.9f, 0.9f, 0.9f}, {"CA009F", "CB001F", "CC001F", "CD001F"}},
        GroupCase{true, {100, 50, 0, 0}, {100, 50, 0, 0}, {}},
        GroupCase{
            true, {4, 2, 1, 0}, {5, 2.5f, 1.25f, 0}, {"CA005F", "CB003F", "CC001F", "CD000F"}}));

// The offset of 0.01 is rounded to single precision before the product, so
// the results sit one rounding step away from x * f; the exact values below
// come from evaluating the stated single/double steps outside the firmware.
TEST_F(ChannelsTest, GroupStepRoundsOffsetAndCorrectionSeparately) {
    struct Case {
        bool up;
        float start[4];
        float exact[4];
    };
    const Case cases[] = {
        {true, {50, 25, 0, 0}, {50.999996185302734f, 25.5f, 0.0f, 0.0f}},
        {false, {50, 25, 0, 0}, {49.000003814697266f, 24.5f, 0.0f, 0.0f}},
        {false,
         {10, 1, 1, 1},
         {8.999999046325684f, 0.8999999761581421f, 0.8999999761581421f, 0.8999999761581421f}},
        // From all dark the first step leaves a tiny negative rest (shown as
        // 000); the second then lands every channel on 1.
        {true,
         {0, 0, 0, 0},
         {-7.450580596923828e-09f, -7.450580596923828e-09f, -7.450580596923828e-09f,
          -7.450580596923828e-09f}},
        {true,
         {-7.450580596923828e-09f, -7.450580596923828e-09f, -7.450580596923828e-09f,
          -7.450580596923828e-09f},
         {1, 1, 1, 1}},
    };
    for (const Case& k : cases) {
        for (int idx = 0; idx < 4; ++idx) led(usr().led_of_chan[idx]).level = k.start[idx];
        if (k.up)
            ch().inc_chan_level(nullptr, 'S');
        else
            ch().dec_chan_level(nullptr, 'S');
        // Compared without tolerance. 50.999996 lies one float step (2^-18, about 0.0000038) below
        // 51, a difference the 1e-4 of the StepGroup test would let through, so a reordering of
        // the arithmetic shows up here.
        for (int idx = 0; idx < 4; ++idx)
            EXPECT_EQ(led(usr().led_of_chan[idx]).level, k.exact[idx])
                << "channel " << idx << " from " << k.start[0];
    }
}

// ------------------------------------------------------------ CSS groups

TEST_F(ChannelsTest, CssGroupsApplyAndAnswerOneFullLine) {
    // The text starts after the "CSS" prefix. Each group is a channel letter, S or X for the
    // selection, N or F for the state, and a level. However many groups there are, the requester
    // and the pod get one full line at the end.
    ch().parse_CSS(v24(), "ASN050BXF020");
    const Seen s = seen();
    EXPECT_EQ(s.v24, Lines{"CSSASN050BXF020CXF020DXF020"});
    EXPECT_EQ(s.pod, Lines{"CSSASN050BXF020CXF020DXF020"});
    EXPECT_EQ(s.chan[0], Lines{"CSSASN050EXF020"});
    // B's group names the state B already has, and its module is sent a line anyway: a module is
    // told for each applied group, not for each change.
    EXPECT_EQ(s.chan[1], Lines{"CSSBXF020FXF020"});
    EXPECT_EQ(flags(0), kOn); // a CSS group does not ask for cooling
    EXPECT_FLOAT_EQ(led(0).level, 50.0f);
    EXPECT_TRUE(selected(0));
}

TEST_F(ChannelsTest, DeselectingGroupSwitchesOffOnlyWithOption1) {
    // The group asks for X and N together. With option 1 on, X wins and the channel goes off,
    // though the level 30 is still taken. Mask 0x0C below drops option 1, and the N is then
    // obeyed.
    ch().parse_CSS(v24(), "BXN030");
    EXPECT_EQ(seen().v24, Lines{"CSSAXF020BXF030CXF020DXF020"});
    set_options(0x0C);
    ch().parse_CSS(v24(), "BXN030");
    EXPECT_EQ(seen().v24, Lines{"CSSAXF020BXN030CXF020DXF020"});
}

TEST_F(ChannelsTest, CssGroupForAnExtChannelStopsWithoutAReply) {
    // Groups are applied one by one from the left, with no check of the whole text first. A is
    // therefore changed and its module told before E ends the parse; B is never reached, and the
    // closing full line is not sent.
    ch().parse_CSS(v24(), "ASN050EXF020BSN070");
    const Seen s = seen();
    EXPECT_TRUE(s.v24.empty());
    EXPECT_TRUE(s.pod.empty());
    EXPECT_EQ(s.chan[0], Lines{"CSSASN050EXF020"}); // the group before it was applied
    EXPECT_TRUE(s.chan[1].empty());
    EXPECT_FLOAT_EQ(led(4).level, 20.0f);
}

TEST_F(ChannelsTest, CssGroupsOutsideZeroToHundredAreSkipped) {
    // 65586 wraps to 50 as a 16-bit value; 101 and 32768 (-32768) are out of range.
    ch().parse_CSS(v24(), "ASN101BSN32768CSN65586");
    const Seen s = seen();
    // An out-of-range group is passed over without ending the parse, unlike a group for an ext
    // channel. C is still applied, with 65586 - 65536 = 50, and a level may run to more than three
    // digits.
    EXPECT_EQ(s.v24, Lines{"CSSAXF020BXF020CSN050DXF020"});
    EXPECT_TRUE(s.chan[0].empty());
    EXPECT_TRUE(s.chan[1].empty());
    EXPECT_EQ(s.chan[2], Lines{"CSSCSN050GXF020"});
}

// Levels are read as atoi reads them, modulo 2^32: 2^32 + 50 is 50, while a
// reader that clamped at 2^31 - 1 would give -1 and skip the group.
TEST_F(ChannelsTest, CssGroupLevelsWrapAt32Bits) {
    ch().parse_CSS(v24(), "DSN4294967346");
    const Seen s = seen();
    EXPECT_EQ(s.v24, Lines{"CSSAXF020BXF020CXF020DSN050"});
    EXPECT_EQ(s.chan[3], Lines{"CSSDSN050HXF020"});
}

TEST_F(ChannelsTest, CssGroupWithOtherBytesLeavesSelectionAndState) {
    ch().set_chan_on(v24(), 'A');
    seen();
    // Neither byte after the letter is one the parser knows, so A keeps the S and N it got from
    // set_chan_on, while the level 40 is taken.
    ch().parse_CSS(v24(), "A??040");
    EXPECT_EQ(seen().v24, Lines{"CSSASN040BXF020CXF020DXF020"});
}

// ------------------------------------------------- backend indications

TEST_F(ChannelsTest, BackendIndicationAnnouncesOnlyAChange) {
    // The indication comes from A's own module, so the news goes to the live pod and not back to
    // the port it came from. A becomes lit but stays unselected, although option 3 selects on a
    // host's switch-on.
    ch().set_chan_state_from_backend(port(C7kSerial::chan_a), 'A', 'N', 99);
    Seen s = seen();
    EXPECT_EQ(s.pod, Lines{"CSSAXN020"}); // the digits are not a level
    EXPECT_TRUE(s.v24.empty());
    EXPECT_TRUE(s.chan[0].empty());
    // No cooling demand either: that bit comes with set_chan_on, not with a state the module
    // reports.
    EXPECT_EQ(flags(0), kOn);

    ch().set_chan_state_from_backend(port(C7kSerial::chan_a), 'A', 'N', 20);
    EXPECT_TRUE(seen().pod.empty());

    // Makes V24 a live port, so the next change reaches it as well, in its own CX form.
    ASSERT_EQ(command("XLIVE=YES"), Lines{"XLIVE=YES"});
    ch().set_chan_state_from_backend(port(C7kSerial::chan_a), 'A', 'F', 20);
    s = seen();
    EXPECT_EQ(s.v24, Lines{"CA020F"});
    EXPECT_EQ(s.pod, Lines{"CSSAXF020"});
    EXPECT_TRUE(s.chan[0].empty());
}

TEST_F(ChannelsTest, BackendIndicationIgnoresGroupAndTtlLetters) {
    ch().set_chan_state_from_backend(nullptr, 'S', 'N', 0);
    ch().set_chan_state_from_backend(nullptr, 'T', 'N', 0);
    EXPECT_TRUE(seen().pod.empty());
    for (int idx = 0; idx < 8; ++idx) EXPECT_EQ(flags(idx), 0) << idx;
}

// ------------------------------------------------- analogue and TTL modes

struct ControlCase {
    bool ttl; // set_TTL_Control, else set_Analogue_Control
    char letter;
    int on;
    int record;          // whose flag changes, or -1
    const char* message; // or null for none
    int module;          // channel port that hears it, or -1
};

class ControlFlags : public ChannelsTest, public ::testing::WithParamInterface<ControlCase> {};

// A to D set the flag and send the same text to the requester, the live pod and the channel's
// module. E and H change their flag silently, and S and T change nothing.
TEST_P(ControlFlags, SetTheLedFlagAndTellRequesterModuleAndLivePorts) {
    const ControlCase& k = GetParam();
    const std::uint8_t flag = k.ttl ? led_flag::ttl : led_flag::analogue;
    if (k.record >= 0 && k.on == 0) { // set first by the host, so clearing shows
        const std::string set = std::string(k.ttl ? "TTL" : "AN") + k.letter + "N";
        ASSERT_EQ(command(set), Lines{set});
        // Confirms that the flag stands before the call under test. Without this, the clearing
        // cases would pass even if nothing happened, since a fresh record has no flags.
        ASSERT_EQ(led(k.record).led_flags, flag);
    }
    if (k.ttl)
        ch().set_TTL_Control(v24(), k.letter, k.on);
    else
        ch().set_Analogue_Control(v24(), k.letter, k.on);
    const Seen s = seen();
    const Lines expected = k.message != nullptr ? Lines{k.message} : Lines{};
    EXPECT_EQ(s.v24, expected);
    EXPECT_EQ(s.pod, expected);
    for (int m = 0; m < 4; ++m) EXPECT_EQ(s.chan[m], m == k.module ? expected : Lines{}) << m;
    if (k.record >= 0) {
        EXPECT_EQ(led(k.record).led_flags, k.on != 0 ? flag : 0);
    }
    // Checks every other record too, so a letter mapped to the wrong record would be caught.
    for (int r = 0; r < 20; ++r) {
        if (r != k.record) {
            EXPECT_EQ(led(r).led_flags, 0) << r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlFlags,
                         ::testing::Values(ControlCase{false, 'A', 1, 0, "ANAN", 0},
                                           ControlCase{false, 'D', 0, 12, "ANDF", 3},
                                           ControlCase{true, 'B', 1, 4, "TTLBN", 1},
                                           ControlCase{true, 'C', 0, 8, "TTLCF", 2},
                                           ControlCase{false, 'E', 1, 16, nullptr, -1},
                                           ControlCase{true, 'H', 1, 19, nullptr, -1},
                                           ControlCase{false, 'S', 1, -1, nullptr, -1},
                                           ControlCase{true, 'T', 1, -1, nullptr, -1}));

// ------------------------------------------------------ report forms

// Both masks sit in the last user page (page 6 of the chip). A fresh chip
// still has its defaults waiting to be written, so the marks are cleared first.
bool masks_page_marked(controller7k::Controller7k& c) {
    return controller7k::NvStore::page_bit(c.nv.spi_blocks_TX, 6);
}
void forget_pending_writes(controller7k::Controller7k& c) {
    // The reference matters: the words must be cleared in the store itself, not in a copy. The
    // data stays as it is; just the marks that would send pages to the chip are dropped.
    for (auto& word : c.nv.spi_blocks_TX) word = 0;
}

TEST_F(ChannelsTest, PreferenceSwitchesThePortsFormBothWays) {
    forget_pending_writes(c());
    ch().set_preference(v24(), "CSS");
    EXPECT_TRUE(masks_page_marked(c()));
    EXPECT_EQ(seen().v24, Lines{"PREFER CSS"});
    // A port's form is held as one bit that moves between two masks. The defaults 0x002F and
    // 0x00D0 share no bit, so setting the bit in one mask has to go with clearing it in the other.
    EXPECT_EQ(usr().css_ports, 0x002F | controller7k::kV24);
    EXPECT_EQ(usr().cx_ports, 0x00D0 & ~controller7k::kV24);
    ch().set_chan_level(v24(), 'A', 50);
    EXPECT_EQ(seen().v24, Lines{"CSSAXF050"});

    ch().set_preference(v24(), "CX");
    EXPECT_EQ(seen().v24, Lines{"PREFER CX"});
    EXPECT_EQ(usr().cx_ports, 0x00D0);
    EXPECT_EQ(usr().css_ports, 0x002F);
}

TEST_F(ChannelsTest, PreferenceIgnoresOtherTexts) {
    forget_pending_writes(c());
    for (const char* text : {"XS", "", "cs"}) ch().set_preference(v24(), text);
    // Has to come before the next loop, since a mark stays set once made. The first byte decides
    // whether the masks are written at all; the second picks the form.
    EXPECT_FALSE(masks_page_marked(c()));
    // A 'C' with another second byte changes nothing but still writes both masks.
    for (const char* text : {"CZ", "C"}) ch().set_preference(v24(), text);
    EXPECT_TRUE(masks_page_marked(c()));
    EXPECT_TRUE(seen().v24.empty());
    EXPECT_EQ(usr().cx_ports, 0x00D0);
    EXPECT_EQ(usr().css_ports, 0x002F);
}

// ------------------------------------------------------------ telemetry

struct TempCase {
    char kind;
    const char* digits;
    bool on;              // channel A switched on beforehand
    std::uint8_t before;  // hot and cooling flags beforehand
    std::uint8_t after;   // expected, without the on bit
    std::uint16_t stored; // expected value of the kind's field
};

class StoreTemp : public ChannelsTest, public ::testing::WithParamInterface<TempCase> {};

// The flags follow the value with hysteresis. 'P' and 'S' set their hot bit above 500 and clear it
// below 400; 'L' sets the cooling demand above 320 and clears it below 300. In between, limits
// included, the bit keeps its state: 450 leaves a clear kPsuHot clear and a set one set. A lit
// channel demands cooling even at 100.
TEST_P(StoreTemp, KeepsTheValueAndDrivesTheFanFlags) {
    const TempCase& k = GetParam();
    auto& rec = ch().Channel_data[0];
    // Overwrites the whole byte, so each case starts from exactly the bits it names, without the
    // side effects of set_chan_on.
    rec.flags = static_cast<std::uint8_t>(k.before | (k.on ? kOn : 0));
    ch().store_temp(nullptr, 'A', k.kind, k.digits);
    EXPECT_EQ(rec.flags & ~kOn, k.after);
    // A kind other than 'P', 'S' or 'L' falls through to lam_temp. For the 'E' case that field
    // must still be 0, showing that the value was not stored there.
    const std::uint16_t field = k.kind == 'P'   ? rec.psu_temp
                                : k.kind == 'S' ? rec.sink_temp
                                                : rec.lam_temp;
    EXPECT_EQ(field, k.stored);
    // Telemetry is not announced: even when a hot bit flips, the live pod hears nothing.
    EXPECT_TRUE(seen().pod.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreTemp,
    ::testing::Values(
        TempCase{'P', "501", false, 0, kPsuHot, 501}, TempCase{'P', "450", false, 0, 0, 450},
        TempCase{'P', "450", false, kPsuHot, kPsuHot, 450}, TempCase{'P', "500", false, 0, 0, 500},
        TempCase{'P', "400", false, kPsuHot, kPsuHot, 400},
        TempCase{'P', "399", false, kPsuHot, 0, 399},
        TempCase{'S', "501", false, kPsuHot, kPsuHot | kSinkHot, 501},
        TempCase{'S', "399", false, kSinkHot | kCool, kCool, 399},
        TempCase{'L', "310", false, kCool, kCool, 310}, TempCase{'L', "310", false, 0, 0, 310},
        TempCase{'L', "320", false, kCool, kCool, 320}, TempCase{'L', "299", false, kCool, 0, 299},
        TempCase{'L', "321", false, 0, kCool, 321}, TempCase{'L', "100", true, 0, kCool, 100},
        TempCase{'L', "65837", false, kCool, kCool, 301}, // 65837 wraps to 301: held
        TempCase{'E', "999", false, 0, 0, 0}));

TEST_F(ChannelsTest, TelemetryOnlyForLedChannelLetters) {
    // E and H have channel records of their own but take no telemetry, and N is not read as A
    // here. The 600 would set kPsuHot if any of these letters got through.
    for (char letter : {'E', 'H', 'N', 'S'}) {
        ch().store_temp(nullptr, letter, 'P', "600");
        ch().store_volts(nullptr, letter, "123");
    }
    for (int idx = 0; idx < 8; ++idx) {
        EXPECT_EQ(flags(idx), 0) << idx;
        EXPECT_EQ(ch().Channel_data[idx].volts, 0) << idx;
    }
    // The counterpart to the loop above: a letter from A to D does store its value, so the zeros
    // are not the result of a call that never works.
    ch().store_volts(nullptr, 'C', "1234");
    EXPECT_EQ(ch().Channel_data[2].volts, 1234);
}

} // namespace
} // namespace c7k_test
