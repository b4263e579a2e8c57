// The controller's homing procedure run against the positioner mechanism.
//
// The driver below is the test's oracle, written from the procedure as the
// controller documents it: one stepping-engine pass per 40 us timer interrupt
// (driver on, vane sensor, delay count-down, ramp, coil pattern), the seek
// moves and nudges of the homing, 20 ms polls for the stop and 100 ms pauses,
// all in interrupt counts. It talks to the mechanism only through the pins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "rig.hpp"

namespace {

// Homes a simulated carriage from a range of start positions on each of four channels and checks
// that the step count ends at a fixed offset from the true position. HomingDriver keeps its own
// count in pos and advances it only in interrupt(); seek, nudge and go_to load a move and then run
// interrupts for it. home() must come before go_to, whose targets are counted from the reference
// it finds. The last test shows a start from which no reference is found.
constexpr int kInterruptsPerMs = 25; // 40 us each

// Default LED positions of each channel's four records.
constexpr std::uint16_t kDefaultLedPositions[4][4] = {{1760, 1440, 1090, 760},
                                                      {1700, 1360, 1010, 660},
                                                      {2180, 860, 510, 110},
                                                      {1710, 1360, 1010, 660}};

class HomingDriver {
  public:
    explicit HomingDriver(testrig::Rig& rig) : r_(rig) {}

    std::uint16_t max_pos = 5000;
    std::uint16_t goal = 0;
    std::uint16_t pos = 0;
    std::uint16_t target = 0;
    std::int16_t move_len = 0;
    std::int16_t ramp = 0;
    std::int16_t ramp_max = 0;
    std::uint8_t delay = 0;
    std::uint8_t seek_mode = 0;
    std::uint8_t seek_hit = 0;
    std::uint64_t interrupts = 0;

    void interrupt() {
        ++interrupts;
        // At the goal not even the sensor is looked at, so seek_hit keeps its last value for the
        // polling loop.
        if (pos == goal) return;
        if (!driver_on_) r_.power(true, true); // stays on for the whole homing
        driver_on_ = true;
        const bool set = r_.sensor();
        if (seek_mode == 1) {
            if (set) {
                seek_hit = 1;
                // Mode 1 leaves goal alone, so the carriage creeps on over the vane at 32
                // interrupts a step until another move is loaded.
                ramp = 0;
            } else {
                seek_hit = 0;
            }
        } else if (seek_mode == 2) {
            if (!set) {
                seek_hit = 1;
                ramp = 0;
                // Freezing goal before a coil pattern goes out stops the carriage on the first
                // step off the vane, with pos still matching it.
                goal = pos;
                return;
            }
            seek_hit = 0;
        }
        if (delay != 0) {
            --delay;
            return;
        }
        // The signed cast lets the distance wrap: goal 65036 seen from pos 2920 is -3420, not
        // 62116.
        const auto remaining = static_cast<std::int16_t>(static_cast<std::uint16_t>(goal - pos));
        int phase = pos & 3;
        if (move_len >= 1) {
            phase = (pos + 1) & 3;
            // Speeds up in the first half of the move and slows in the second: a nudge of 30
            // climbs to 15 and is back at 0 on its last step.
            ramp = static_cast<std::int16_t>(remaining > move_len / 2 ? ramp + 1 : ramp - 1);
            ++pos;
        } else if (move_len < 0) {
            phase = (pos - 1) & 3;
            ramp = static_cast<std::int16_t>(remaining < move_len / 2 ? ramp - 1 : ramp + 1);
            --pos;
        }
        r_.phase(phase);
        if (pos == goal) {
            delay = 0;
            ramp = 0;
        } else {
            const int level = std::clamp(std::min<int>(std::abs(ramp), ramp_max) / 8, 0, 23);
            // A step takes delay + 1 interrupts: ramp_max 28 gives level 3 and 29 interrupts (1.16
            // ms), 125 gives level 15 and 17 interrupts (0.68 ms).
            delay = static_cast<std::uint8_t>(31 - level);
        }
    }

    void pause_ms(int ms) {
        for (int i = 0; i < ms * kInterruptsPerMs; ++i) interrupt();
    }

    void seek(std::int16_t len, std::uint16_t to, int mode,
              const std::uint16_t* pos_before = nullptr) {
        if (pos_before != nullptr) pos = *pos_before;
        ramp_max = 28;
        move_len = len;
        target = goal = to;
        seek_mode = static_cast<std::uint8_t>(mode);
        // The first poll must come after a pause, because ramp can still be 0 from the move
        // before.
        do pause_ms(20);
        while (seek_hit == 0 && ramp != 0);
        pause_ms(100);
    }
    void nudge(std::uint16_t n) {
        pos = 0;
        ramp_max = 28;
        move_len = static_cast<std::int16_t>(n);
        target = goal = n;
        seek_mode = 0;
        seek_hit = 0;
        do pause_ms(20);
        while (pos != goal);
        pause_ms(100);
    }

    void home(std::uint16_t rest_pos) {
        // A store above 3000, such as 0xFFFF, is replaced by 1000, so the first seek goes
        // forwards.
        pos = rest_pos > 3000 ? 1000 : rest_pos;
        if (!r_.sensor()) {
            if (pos <= 2500) {
                seek(20000, 20000, 1);
                nudge(30);
            } else {
                // 65036 is -500 in 16 bits, so the count may run down through 0. Its low two bits
                // carry on across the wrap, and so does the coil sequence.
                seek(-500, 65036, 1);
            }
        }
        // Reached off the vane when the stored position misled the first seek, as with carriage 60
        // and store 2700.
        if (!r_.sensor()) {
            seek(20000, 20000, 1);
            nudge(30);
        }
        const std::uint16_t far = 20000;
        // Loading 20000 into pos gives the backward seek room whatever the old count was. It ends
        // one step behind the vane, at carriage 200.
        seek(-20000, 0, 2, &far);
        nudge(30);
        // The nudge leaves the carriage at 230, so 250 fixes the offset of 20. The counts 30 and
        // 250 are both 2 modulo 4, so the coil sequence continues unbroken.
        pos = target = goal = 250;
        seek(20000, 20000, 2);
        max_pos = static_cast<std::uint16_t>(pos + 750);
        // With mode 2 left on, go_to would end at its first interrupt whenever the carriage is off
        // the vane.
        seek_mode = 0;
    }

    void go_to(std::uint16_t where, std::int16_t speed) {
        ramp_max = speed;
        move_len = static_cast<std::int16_t>(where - pos);
        goal = where;
        while (pos != goal) interrupt();
    }

  private:
    testrig::Rig& r_;
    bool driver_on_ = false;
};

struct Start {
    // In the mechanism's own steps; a matching rest_pos is 20 higher.
    std::int32_t carriage;
    std::uint16_t rest_pos; // what the controller stored when it last came to rest
    const char* where;
};

const Start kStarts[] = {
    {0, 0xFFFF, "back stop, fresh store"},
    {120, 0xFFFF, "behind the vane, fresh store"},
    {200, 220, "last step behind the vane"},
    {201, 0xFFFF, "first step on the vane"},
    {1300, 1320, "middle of the vane"},
    {1300, 2800, "on the vane, stale rest position in front"},
    {2480, 2500, "last step on the vane"},
    {2481, 2501, "first step in front of the vane"},
    {2900, 2920, "in front of the vane"},
    {3231, 3000, "front stop"},
    {60, 2700, "behind the vane, stale rest position in front"},
    {0, 3000, "back stop, stale rest position at the front"},
};

} // namespace

class Homing : public testing::TestWithParam<int> {};

TEST_P(Homing, ConvergesToTheSameReferenceFromEveryStartAndReachesEveryLed) {
    const int channel = GetParam();
    for (const Start& s : kStarts) {
        SCOPED_TRACE(s.where);
        testrig::Rig rig(channel, s.carriage);
        HomingDriver d(rig);
        d.home(s.rest_pos);
        EXPECT_EQ(d.max_pos, 3251);
        EXPECT_EQ(d.pos, rig.motor.position() + sim::Positioner::kHomedOffset);
        EXPECT_EQ(rig.motor.position(), rig.motor.geometry().vane_end)
            << "stopped at the vane's end";
        // Some starts push against a stop during homing, so only losses after this point count.
        const std::uint64_t lost_while_homing = rig.motor.steps_lost();
        for (std::uint16_t led : kDefaultLedPositions[channel]) {
            EXPECT_LT(led, d.max_pos);
            d.go_to(led, 125);
            EXPECT_EQ(rig.motor.position() + sim::Positioner::kHomedOffset, led);
        }
        d.go_to(d.max_pos, 125);
        EXPECT_EQ(rig.motor.position(), rig.motor.geometry().front_stop)
            << "the limit is reachable";
        EXPECT_EQ(rig.motor.steps_lost(), lost_while_homing);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, Homing, testing::Range(0, 4), [](const testing::TestParamInfo<int>& i) {
        return std::string(1, sim::kPositionerWiring[static_cast<std::size_t>(i.param)].channel);
    });

// Where the procedure itself cannot help: the stored rest position is the only
// hint of which side of the vane the carriage is on.
TEST(HomingLimit, CarriageInFrontOfTheVaneWithALowStoredPositionFindsNoReference) {
    testrig::Rig rig(0, 2900);
    HomingDriver d(rig);
    d.home(1000);
    // Both mode 2 seeks end at once because the sensor is already clear, so pos stays at 250 and
    // the limit becomes 250 + 750.
    EXPECT_EQ(d.max_pos, 1000);
    EXPECT_GT(rig.motor.steps_lost(), 0u);
}
