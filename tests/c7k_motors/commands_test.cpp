// The positioner commands on a homed controller: replies, the factory lock,
// stops, ignored targets, parking, channel letters, and an LED installation
// end to end.
#include <algorithm>

#include "motor_rig.hpp"

namespace motor_test {
namespace {

// Fixture for the command tests. GoogleTest builds a new one for each test, so every test boots
// its own controller with boot_homed. Commands then go in through ask, which discards earlier
// traffic, runs virtual time and returns the V24 lines, or through host, which only sends and
// leaves the waiting to the test. Pod traffic is read separately with lines, which also consumes
// what it returns.
class Commands : public MotorRig {
  protected:
    // Lets a test call Motors directly, past the command parser, with replies still arriving on
    // the host's line.
    controller7k::Port v24() { return &c().ports.v24_io; }
    // Counts coil patterns since the recorder was last cleared, homing included, so tests compare
    // a before and an after value instead of expecting zero.
    std::size_t steps(int i) { return rec[i].steps.size(); }
    bool has(const Lines& l, const std::string& text) {
        return std::find(l.begin(), l.end(), text) != l.end();
    }
};

TEST_F(Commands, RepliesOfThePositionCommands) {
    boot_homed();
    EXPECT_EQ(ask("XPOSMAX:B"), (Lines{"XPOSMAX:B:3251"}));
    EXPECT_EQ(ask("XPOS:A?"), (Lines{"XPOS:A:1760"}));
    const Lines all = ask("XPOS?");
    // Without a letter the command lists the stored position of all 16 LED records, not where the
    // carriages stand. A record's index is 4 * channel + digit, so D3 is entry 3 * 4 + 3 = 15.
    EXPECT_EQ(all, (Lines{"XPOS:A0:1760", "XPOS:A1:1440", "XPOS:A2:1090", "XPOS:A3:760",
                          "XPOS:B0:1700", "XPOS:B1:1360", "XPOS:B2:1010", "XPOS:B3:660",
                          "XPOS:C0:2180", "XPOS:C1:860", "XPOS:C2:510", "XPOS:C3:110",
                          "XPOS:D0:1710", "XPOS:D1:1360", "XPOS:D2:1010", "XPOS:D3:660"}));

    // The goto needs no steps but still sets Positioner_OnOff, which gives the check after XPOSSET
    // something to see cleared.
    ask("XPOS:A:1760", 1 * kSecond); // manual positioning, to where A stands
    ASSERT_EQ(c().chans.Positioner_OnOff, 1);
    EXPECT_EQ(ask("XPOSSET:A2"), (Lines{"Motor position set"}));
    EXPECT_EQ(nv().Sys_Data.led_cal[2].motor_pos, 1760) << "the current position";
    EXPECT_EQ(c().chans.Positioner_OnOff, 0);
    // With a number the command stores that value, whatever the carriage position is.
    EXPECT_EQ(ask("XPOSSET:D3:1234"), (Lines{"Motor position set"}));
    EXPECT_EQ(nv().Sys_Data.led_cal[15].motor_pos, 1234);
    const Lines again = ask("XPOS?");
    ASSERT_EQ(again.size(), 16u);
    EXPECT_EQ(again[2], "XPOS:A2:1760");
    EXPECT_EQ(again[15], "XPOS:D3:1234");

    struct Refused {
        char channel, digit;
    };
    // One channel past D, one digit past 3 and one letter far outside the range. motor_set and
    // motor_set_val answer once each, hence two identical lines per case.
    for (Refused r : {Refused{'E', '0'}, Refused{'A', '4'}, Refused{'T', '1'}}) {
        forget();
        motors().motor_set(v24(), r.channel, r.digit);
        motors().motor_set_val(v24(), r.channel, r.digit, 100);
        settle();
        EXPECT_EQ(lines(C7kSerial::v24), (Lines{"Unknown Motor", "Unknown Motor"}))
            << r.channel << r.digit;
    }
    forget();
    // Unlike the two setters, motor_max stays silent for a letter that names no positioner.
    motors().motor_max(v24(), 'E');
    settle();
    EXPECT_TRUE(lines(C7kSerial::v24).empty());
}

TEST_F(Commands, LockedUnitRefusesMovingAndStoringButStillReports) {
    const std::uint16_t rest[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    // The chip has to be written before boot_homed powers the controller on. The first argument,
    // 0, is the unlocked flag.
    store_unit(0, rest);
    boot_homed();
    // A copy, because motor() returns a reference and the comparisons below would otherwise
    // compare the live record with itself.
    const MotorRecord before = motor(0);
    const auto cal_before = nv().Sys_Data.led_cal[0].motor_pos;
    for (const char* cmd :
         {"XPOS:A:1000", "XPOS:A+", "XPOS:A<<", "XPOSSET:A0", "XPOSSET:A0:5", "XPOSRESET:A"}) {
        EXPECT_EQ(ask(cmd), (Lines{"Command not available"})) << cmd;
    }
    // Leaves time for a move to show itself if one had been started in spite of the refusal.
    settle(500 * kMillisecond);
    EXPECT_EQ(motor(0).target, before.target);
    EXPECT_EQ(motor(0).pos, before.pos);
    EXPECT_EQ(nv().Sys_Data.led_cal[0].motor_pos, cal_before);
    EXPECT_EQ(c().chans.Positioner_OnOff, 0);
    EXPECT_EQ(ask("XPOSMAX:A"), (Lines{"XPOSMAX:A:3251"}));
    EXPECT_EQ(ask("XPOS:A?"), (Lines{"XPOS:A:1760"}));
}

TEST_F(Commands, StopEndsOnlyASlowMove) {
    boot_homed();
    struct StopCase {
        const char* move;
        bool stops;
    };
    // The cases share one boot, so each starts where the previous one came to rest; from is
    // therefore read anew in every round.
    for (StopCase k : {StopCase{"XPOS:A:2900", false}, StopCase{"XPOS:A<", true},
                       StopCase{"XPOS:A:1000", false}, StopCase{"XPOS:A>", true}}) {
        SCOPED_TRACE(k.move);
        const std::uint16_t from = motor(0).pos;
        host(k.move);
        // Long enough for a slow move to pass the 100 steps checked below: a step takes at most 32
        // updates of 40 us, or 1.28 ms, so about 280 ms of stepping gives more than 200 steps.
        settle(300 * kMillisecond);
        ASSERT_NE(motor(0).pos, motor(0).goal) << "moving";
        // Must be read before the stop is sent, since stopping a slow move replaces the goal;
        // at_rest requires pos to equal goal.
        const std::uint16_t wanted = motor(0).goal;
        host("XPOS:A.");
        ASSERT_TRUE(m.run_until([&] { return at_rest(0); }, 10 * kSecond));
        if (k.stops) {
            EXPECT_GT(std::abs(motor(0).pos - from), 100);
            EXPECT_GT(std::abs(motor(0).pos - wanted), 100);
        } else {
            EXPECT_EQ(motor(0).pos, wanted);
        }
        // The controller's count must still match the mechanism after the stop, and the rest
        // position must follow to the place actually reached.
        EXPECT_EQ(m.carriage(0) + kHomed, motor(0).pos);
        EXPECT_EQ(nv().Usr_Data.rest_pos[0], motor(0).pos);
    }
}

TEST_F(Commands, AStoppedPositionerStartsItsNextMoveFromStandstill) {
    boot_homed();
    host("XPOS:A<");
    settle(600 * kMillisecond); // well into the move, at its slow speed
    host("XPOS:A.");
    ASSERT_TRUE(m.run_until([&] { return at_rest(0); }, 5 * kSecond));
    // Where it stopped, as the host reads it, and a goto 100 steps on.
    const Lines where = ask("XPOS:A?");
    ASSERT_EQ(where.size(), 1u);
    ASSERT_EQ(where[0].rfind("XPOS:A:", 0), 0u) << where[0];
    const int stopped = std::stoi(where[0].substr(7));
    EXPECT_EQ(stopped, motor(0).pos);
    // Drops the steps of homing and of the stopped move, so that index 0 is the first step of the
    // new goto.
    rec[0].steps.clear();
    host("XPOS:A:" + std::to_string(stopped + 100));
    // The goto starts only at a later pass of the motor task, and until then at_rest still holds
    // from the stop. Without this wait the next one would return at once with no steps recorded.
    ASSERT_TRUE(m.run_until([&] { return !at_rest(0); }, 1 * kSecond)) << "the move starts";
    ASSERT_TRUE(m.run_until([&] { return at_rest(0); }, 5 * kSecond));
    ASSERT_EQ(rec[0].steps.size(), 100u);
    std::vector<int> first;
    for (std::size_t i = 1; i <= 8; ++i)
        first.push_back(
            static_cast<int>((rec[0].steps[i].at - rec[0].steps[i - 1].at) / kInterrupt));
    // After step n the ramp counter is n and the level n / 8: steps 1 to 7 give level 0 and 32
    // updates, step 8 gives level 1 and 31. A counter left at 28 by the stopped move would give
    // level 3 and begin with 29.
    EXPECT_EQ(first, (std::vector<int>{32, 32, 32, 32, 32, 32, 32, 31}));
}

TEST_F(Commands, TargetAboveTheLimitIsIgnoredYetTheArrivalActionsRun) {
    boot_homed();
    settle();
    forget();
    const std::size_t before = steps(0);
    const Nanos sent = m.peer(C7kSerial::v24).send("XPOS:A:4000\r\n");
    // Looks without consuming, so it can be polled and the pod's lines remain for the CSSA check
    // at the end. An empty text means that no LAM line has come yet.
    auto lam_line = [&] {
        for (const auto& l : m.peer(C7kSerial::pod).lines())
            if (l.text.rfind("LAM:", 0) == 0) return l;
        return sim::Peer::Line{};
    };
    ASSERT_TRUE(m.run_until([&] { return !lam_line().text.empty(); }, 1 * kSecond));
    const auto lam = lam_line();
    EXPECT_EQ(lam.text, "LAM:A:365");
    // The LAM line comes after a delay even though there is no movement to wait for.
    EXPECT_GE(lam.end - sent, 70 * kMillisecond);
    EXPECT_LE(lam.end - sent, 130 * kMillisecond);
    settle();
    EXPECT_EQ(steps(0), before) << "nothing moved";
    EXPECT_EQ(motor(0).target, 1760);
    // Manual positioning switches the arriving channel on, and the pod hears it.
    EXPECT_TRUE(c().chans.is_on(0));
    // The letter after the channel depends on the stored selection, so it is taken from the record
    // instead of being assumed.
    const bool selected = nv().Usr_Data.led[0].led_flags & controller7k::led_flag::selected;
    EXPECT_TRUE(has(lines(C7kSerial::pod), std::string("CSSA") + (selected ? 'S' : 'X') + "N020"));
}

TEST_F(Commands, ArrivalSwitchesByManualPositioningOrByTheGlobalState) {
    boot_homed();
    ask("XPOS:A:1800", 1 * kSecond);
    EXPECT_TRUE(c().chans.is_on(0));
    ask("XPOS:C:2000", 1 * kSecond);
    EXPECT_TRUE(c().chans.is_on(2));
    EXPECT_FALSE(c().chans.is_on(0)) << "the earlier one goes off";

    // Storing a position ends manual positioning: an arriving LED then takes
    // the global state if it is selected, and stays dark if not.
    ask("XPOSSET:C0");
    // B2 is selected while it stands in the light path, then B goes back to B0.
    ask("LOAD:490");
    // The 200 ms inside ask have already let the move begin, so this waits for the arrival and
    // does not see the old rest. The selection must come after it, or it would not apply to B2.
    ASSERT_TRUE(m.run_until([&] { return at_rest(1); }, 5 * kSecond));
    ask("CBS");
    ask("LOAD:460");
    ASSERT_TRUE(m.run_until([&] { return at_rest(1); }, 5 * kSecond));
    // The state line names each channel with its selection after the letter.
    std::string css;
    for (const std::string& l : ask("CSS?"))
        if (l.rfind("CSS", 0) == 0) css = l;
    // The line is "CSS" plus four groups of six characters: letter, selection, state and three
    // digits, so 3 + 4 * 6 = 27. Channel i starts at 3 + 6 * i, which puts B at 9 and C at 15.
    ASSERT_EQ(css.size(), 27u);
    EXPECT_EQ(css.substr(9, 2), "BX") << "B0 is not selected";
    EXPECT_EQ(css.substr(15, 2), "CX") << "C0 is not selected";
    ask("CSN"); // the global state on
    // B0 is in the light path and not selected, so the global state leaves it dark.
    EXPECT_FALSE(c().chans.is_on(1));
    // Sent with host so that both moves overlap; the settle afterwards lets both start before
    // at_rest is consulted.
    host("LOAD:490"); // B2, selected
    host("LOAD:550"); // C1, not selected
    settle();
    EXPECT_FALSE(c().chans.is_on(1)) << "dark while it moves";
    ASSERT_TRUE(m.run_until([&] { return at_rest(1) && at_rest(2); }, 5 * kSecond));
    EXPECT_TRUE(c().chans.is_on(1));
    EXPECT_FALSE(c().chans.is_on(2));
    EXPECT_EQ(motor(1).pos, 1010);
    EXPECT_EQ(motor(2).pos, 860);
}

TEST_F(Commands, FollowedPositionIsReportedToThePodDuringTheMove) {
    boot_homed();
    host("XPOS:A?+");
    settle();
    // Removes pod lines from before the move, so those collected below belong to the move itself.
    forget();
    host("XPOS:A:2000");
    settle();
    ASSERT_TRUE(m.run_until([&] { return at_rest(0); }, 5 * kSecond));
    Lines positions;
    for (const std::string& l : lines(C7kSerial::pod))
        if (l.rfind("XPOS:A:", 0) == 0) positions.push_back(l);
    ASSERT_GE(positions.size(), 5u);
    // Comparing strings sorts them by number here because every position from 1760 to 2000 has
    // four digits.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(positions.back(), "XPOS:A:2000");
    EXPECT_EQ(motor(0).report_pos, 0) << "arrival ends the following";
}

// Parking asks for a position beyond every homed range: nothing moves, so
// the channel model keeps naming the LEDs that are in the light path.
TEST_F(Commands, ParkMovesNothingAndAnswersAfterTheWait) {
    boot_homed();
    ask("XPOS:A>>", 4 * kSecond); // a positioner at its forward limit stays there too
    ASSERT_TRUE(m.run_until([&] { return at_rest(0); }, 5 * kSecond));
    ASSERT_EQ(motor(0).pos, 3251);
    // A stands at its forward limit, the others at the default positions of their first LEDs.
    const std::uint16_t before[4] = {3251, 1700, 2180, 1710};
    const Lines lams_before = ask("LAMS");
    ASSERT_EQ(lams_before.size(), 4u) << "one LAM line per channel";
    // Taken after the move to the limit, so any later coil change counts against parking.
    std::size_t steps_before[4];
    for (int i = 0; i < 4; ++i) steps_before[i] = steps(i);
    forget();
    const Nanos sent = m.peer(C7kSerial::v24).send("PARK\r\n");
    // Polls with lines, which keeps the replies and their times for take_lines below.
    ASSERT_TRUE(
        m.run_until([&] { return m.peer(C7kSerial::v24).lines().size() >= 2; }, 5 * kSecond));
    const auto replies = m.peer(C7kSerial::v24).take_lines();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].text, "Parking heads; please wait.");
    EXPECT_EQ(replies[1].text, "Heads parked.");
    EXPECT_LT(replies[0].end - sent, 10 * kMillisecond);
    // The second reply has a fixed wait of three seconds behind it, with 50 ms of tolerance,
    // although no positioner moves.
    EXPECT_GE(replies[1].end - sent, 3 * kSecond);
    EXPECT_LT(replies[1].end - sent, 3 * kSecond + 50 * kMillisecond);
    // A move that began only after the second reply would still be caught here.
    settle(500 * kMillisecond);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps(i), steps_before[i]) << "no coil changed";
        EXPECT_EQ(motor(i).pos, before[i]);
        EXPECT_EQ(m.carriage(i) + kHomed, before[i]);
    }
    EXPECT_EQ(ask("XPOS:A?"), (Lines{"XPOS:A:3251"}));
    EXPECT_EQ(ask("LAMS"), lams_before);
}

TEST_F(Commands, AfterParkTheStoredRestPositionsAreWhereTheCarriagesStayed) {
    boot_homed();
    ask("PARK", 4 * kSecond);
    m.run_for(3 * kSecond); // the rest positions reach the EEPROM
    const auto chip = chip_record<controller7k::UsrData>(kUsrAddress);
    // If the out-of-range parking target were stored as the rest position, these values would
    // differ and the next start would work from a wrong place.
    const std::uint16_t lit[4] = {1760, 1700, 2180, 1710};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(chip.rest_pos[i], lit[i]) << i;
    m.power_off();
    // Empties the step lists and forgets the last phase before boot_homed attaches the recorders
    // again.
    for (auto& r : rec) r = StepRecorder{};
    boot_homed();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(motor(i).max_pos, 3251);
        EXPECT_EQ(motor(i).pos, lit[i]);
        EXPECT_EQ(m.carriage(i) + kHomed, motor(i).pos);
        // Homing after parking must not drive a carriage against its end, which would lose steps.
        EXPECT_EQ(m.positioner(i).steps_lost(), 0u);
    }
}

// Positioner letters go through the channel map: "N" is channel A, and the
// letters the grammar admits beyond D name no positioner.
TEST_F(Commands, LettersNameThePositionersThroughTheChannelMap) {
    boot_homed();
    struct LetterCase {
        char letter;
        const char* report; // answer to "XPOS:x?", empty for none
        int moved;          // the positioner "XPOS:x:1800" moves, -1 for none
    };
    const LetterCase cases[] = {
        {'A', "XPOS:A:1760", 0}, {'B', "XPOS:B:1700", 1}, {'C', "XPOS:C:2180", 2},
        {'D', "XPOS:D:1710", 3}, {'N', "XPOS:A:1760", 0}, {'E', "", -1},
        {'F', "", -1},           {'G', "", -1},           {'H', "", -1},
        {'S', "", -1},           {'T', "", -1},
    };
    for (const LetterCase& k : cases) {
        SCOPED_TRACE(k.letter);
        const std::string x(1, k.letter);
        const Lines report = ask("XPOS:" + x + "?");
        // An empty report stands for no answer at all, not for an empty line.
        EXPECT_EQ(report, k.report[0] ? Lines{k.report} : Lines{});
        std::size_t before[4];
        for (int i = 0; i < 4; ++i) before[i] = steps(i);
        // 1800 differs from all four starting positions, so a letter that names a positioner is
        // certain to produce steps.
        ask("XPOS:" + x + ":1800", 1500 * kMillisecond);
        ASSERT_TRUE(m.run_until([&] { return all_at_rest(); }, 5 * kSecond));
        for (int i = 0; i < 4; ++i) {
            // Compares two truths: the named positioner must have stepped and the others must not.
            // With moved at -1 none may step.
            EXPECT_EQ(steps(i) != before[i], i == k.moved) << "positioner " << i;
            if (i == k.moved) {
                EXPECT_EQ(motor(i).pos, 1800);
            }
        }
        // Back where the table's answers expect it.
        if (k.moved >= 0) {
            const std::uint16_t lit[4] = {1760, 1700, 2180, 1710};
            // Uses the positioner's own letter, so the round for N returns A to 1760.
            ask("XPOS:" + std::string(1, static_cast<char>('A' + k.moved)) + ":" +
                    std::to_string(lit[k.moved]),
                1500 * kMillisecond);
            ASSERT_TRUE(m.run_until([&] { return all_at_rest(); }, 5 * kSecond));
        }
        // A reset homes again before it answers and needs seconds, while an unknown letter is
        // refused at once. It is refused aloud, though the position commands ignore such letters
        // silently.
        const Lines reset = ask("XPOSRESET:" + x, k.moved >= 0 ? 15 * kSecond : 200 * kMillisecond);
        EXPECT_EQ(reset, k.moved >= 0 ? Lines{"MOTOR reset"} : Lines{"Unknown Motor"});
        ASSERT_TRUE(m.run_until([&] { return all_at_rest(); }, 5 * kSecond));
    }
}

// The channel last switched on by manual positioning goes off when another
// one arrives, and the pod hears it, even when it was switched off meanwhile.
TEST_F(Commands, ArrivalReportsThePreviousManualChannelToThePod) {
    boot_homed();
    ask("XPOS:A:1800", 1 * kSecond);
    ASSERT_TRUE(c().chans.is_on(0));
    ask("CAF");
    ASSERT_FALSE(c().chans.is_on(0));
    settle();
    // Discards the pod lines caused by CAF, so the off line found below can only come from the
    // arrival of C.
    forget();
    ask("XPOS:C:2000", 1 * kSecond);
    ASSERT_TRUE(m.run_until([&] { return at_rest(2); }, 5 * kSecond));
    EXPECT_TRUE(c().chans.is_on(2));
    EXPECT_FALSE(c().chans.is_on(0));
    // Builds the expected state line for one LED record, with N for on and F for off. Record 8 is
    // C0, because 4 * 2 + 0 = 8.
    auto css = [&](int led, char chan, char state) {
        const bool sel = nv().Usr_Data.led[led].led_flags & controller7k::led_flag::selected;
        return std::string("CSS") + chan + (sel ? 'S' : 'X') + state + "020";
    };
    const Lines pod = lines(C7kSerial::pod);
    EXPECT_TRUE(has(pod, css(0, 'A', 'F'))) << "the earlier channel, already off";
    EXPECT_TRUE(has(pod, css(8, 'C', 'N')));
}

TEST_F(Commands, LoadInstallsTheLedAndAnswersWithItsLamLineOnArrival) {
    boot_homed();
    ask("CBN");
    ASSERT_TRUE(c().chans.is_on(1));
    forget();
    // Makes the last recorded step belong to this installation, for the timing check below.
    rec[1].steps.clear();
    host("LOAD:470");
    settle(300 * kMillisecond);
    EXPECT_FALSE(c().chans.is_on(1));
    // This consumes the V24 lines so far, so the next line to arrive has to be the LAM line.
    const Lines first = lines(C7kSerial::v24);
    EXPECT_TRUE(has(first, "CB020F")) << "switched off and announced";
    EXPECT_FALSE(has(first, "LAM:B:470")) << "not before it is in place";
    // The LED's settings reach the channel B module while the carriage is still on its way.
    const Lines module = lines(C7kSerial::chan_b);
    for (const char* l : {"LED1", "XLIN:1=3", "XAMPS:1=40"}) EXPECT_TRUE(has(module, l)) << l;
    ASSERT_TRUE(m.run_until([&] { return !m.peer(C7kSerial::v24).lines().empty(); }, 5 * kSecond));
    const auto lam = m.peer(C7kSerial::v24).take_lines();
    EXPECT_EQ(lam.front().text, "LAM:B:470");
    ASSERT_FALSE(rec[1].steps.empty());
    EXPECT_GE(lam.front().end - rec[1].steps.back().at, 70 * kMillisecond)
        << "after coming to rest";
    EXPECT_EQ(motor(1).pos, 1360);
    EXPECT_EQ(m.carriage(1) + kHomed, 1360);
    // The pending report is cleared once the LAM line has gone out.
    EXPECT_EQ(c().settings.report_load[1], 0);
}

} // namespace
} // namespace motor_test
