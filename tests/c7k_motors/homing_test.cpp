// Homing at start-up on the whole controller: from wherever the carriages
// stand (with the rest position the controller stored last), every
// positioner finds the same reference, learns its forward limit and brings
// the LED of its light path into place; unset LED positions get the factory
// defaults, which reach the system page of the EEPROM.
#include <algorithm>

#include "motor_rig.hpp"

namespace motor_test {
namespace {

// Default LED positions of the LED in each light path on a fresh unit
// (records 0, 4, 8, 12) and the forward limit the mechanism's geometry gives.
constexpr std::uint16_t kDefaultLedPos[4] = {1760, 1700, 2180, 1710};
constexpr std::uint16_t kHomedMax = 3251;

struct Start {
    std::int32_t carriage;
    std::uint16_t rest_pos;
};
struct HomingCase {
    const char* name;
    Start start[4];
};

const HomingCase kHomingCases[] = {
    {"fresh store", {{1000, 0xFFFF}, {0, 0xFFFF}, {120, 0xFFFF}, {201, 0xFFFF}}},
    {"in front of the vane", {{2481, 2501}, {2900, 2920}, {3231, 3000}, {2480, 2500}}},
    {"stale rest positions", {{1300, 2800}, {60, 2700}, {0, 3000}, {200, 220}}},
};

class Homing : public MotorRig {};

TEST_F(Homing, EveryStartConvergesOnTheReferenceAndBringsInTheLed) {
    for (const HomingCase& k : kHomingCases) {
        SCOPED_TRACE(k.name);
        if (m.powered()) m.power_off();
        const std::uint16_t rest[4] = {k.start[0].rest_pos, k.start[1].rest_pos,
                                       k.start[2].rest_pos, k.start[3].rest_pos};
        store_unit(1, rest);
        for (int i = 0; i < 4; ++i) m.place_carriage(i, k.start[i].carriage);
        for (auto& r : rec) r = StepRecorder{};
        forget();
        boot_homed();
        settle(200 * kMillisecond);
        const Lines pod = lines(C7kSerial::pod);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(motor(i).max_pos, kHomedMax);
            EXPECT_EQ(motor(i).pos, kDefaultLedPos[i]);
            EXPECT_EQ(m.carriage(i) + kHomed, kDefaultLedPos[i]);
            EXPECT_FALSE(m.positioner(i).energised()) << "driver released at rest";
            EXPECT_EQ(nv().Usr_Data.rest_pos[i], kDefaultLedPos[i]);
            const std::string lam =
                std::string("LAM:") + static_cast<char>('A' + i) + ":" +
                std::string(controller7k::default_Usr_Data().led[4 * i].label, 3);
            EXPECT_NE(std::find(pod.begin(), pod.end(), lam), pod.end()) << lam;
        }
    }
}

// The sensor only changes with a step; a seek sees it change on the very next
// stepper interrupt, as it would if every interrupt were delivered.
TEST_F(Homing, SeeksReactOnTheInterruptRightAfterTheStepThatMovedTheVane) {
    m.place_carriage(0, 120); // behind the vane: all three kinds of seek run
    m.power_on();
    rec[0].attach(m, 0);
    const MotorRecord& a = m.image().motors.Motor[0];
    auto seen = [&](int mode) {
        return m.run_until([&] { return a.seek_mode == mode && a.seek_hit == 1; }, 20 * kSecond);
    };
    const char* kinds[] = {"onto the vane", "off its back edge", "off its front edge"};
    const int modes[] = {1, 2, 2};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(kinds[k]);
        ASSERT_TRUE(seen(modes[k]));
        ASSERT_FALSE(rec[0].steps.empty());
        EXPECT_EQ(m.now() - rec[0].steps.back().at, kInterrupt);
        ASSERT_TRUE(
            m.run_until([&] { return a.seek_mode != modes[k] || a.seek_hit == 0; }, 20 * kSecond));
    }
}

TEST_F(Homing, UnsetLedPositionsGetTheDefaultsAndReachTheSystemPage) {
    // Channel B's positions were set at the factory; the others still read 15000.
    const std::uint16_t rest[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    store_unit(1, rest);
    const std::uint16_t set_b[4] = {1800, 1400, 1100, 800};
    for (int p = 0; p < 4; ++p) sys_image.led_cal[4 + p].motor_pos = set_b[p];
    store_images();
    boot_homed();
    m.run_for(3 * kSecond); // past the system hold-off
    const auto chip = chip_record<controller7k::SysData>(kSysAddress);
    for (int r = 0; r < 16; ++r) {
        SCOPED_TRACE(r);
        const std::uint16_t want =
            r / 4 == 1 ? set_b[r % 4] : controller7k::Motors::const_potor_pos[r];
        EXPECT_EQ(nv().Sys_Data.led_cal[r].motor_pos, want);
        EXPECT_EQ(chip.led_cal[r].motor_pos, want);
    }
    EXPECT_EQ(motor(1).pos, 1800);
    EXPECT_EQ(m.carriage(1) + kHomed, 1800);
}

TEST_F(Homing, XposresetHomesAgainAndAnswersWhenDone) {
    boot_homed();
    // Knock the carriage off by hand: the controller no longer knows where it is.
    m.place_carriage(0, 500);
    const Lines got = ask("XPOSRESET:A", 15 * kSecond);
    ASSERT_TRUE(m.run_until([&] { return at_rest(0); }, 5 * kSecond));
    EXPECT_EQ(got, (Lines{"MOTOR reset"}));
    EXPECT_EQ(m.carriage(0) + kHomed, kDefaultLedPos[0]);
    EXPECT_EQ(motor(0).pos, kDefaultLedPos[0]);
    EXPECT_EQ(m.positioner(0).steps_lost(), 0u);
    EXPECT_EQ(ask("XPOSRESET:E"), (Lines{"Unknown Motor"}));
}

} // namespace
} // namespace motor_test
