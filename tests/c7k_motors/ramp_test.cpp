// The stepping engine against the mechanism, in virtual time: every step of a
// move falls on the stepper-clock update the ramp rule gives, although the
// clock delivers only the interrupts the engine needs.
//
// The expected intervals were worked out by hand from the rule: the ramp
// counter grows by one per step over the first half of a move and shrinks
// over the second; after a step the level is min(ramp, limit) / 8 (at most
// 23), the delay 31 - level, and the next step comes delay + 1 updates later.
// Tables are runs of (interval in updates, number of intervals).
#include <utility>

#include "motor_rig.hpp"

namespace motor_test {
namespace {

using Runs = std::vector<std::pair<int, int>>;

std::vector<int> expand(const Runs& runs) {
    std::vector<int> out;
    for (auto [interval, n] : runs) out.insert(out.end(), static_cast<std::size_t>(n), interval);
    return out;
}

struct RampCase {
    const char* name;
    int channel;
    int length; // signed
    std::uint16_t limit;
    Runs intervals;
};

// 100 steps at limit 28: ramp 1..50 up, 49..1 down; the limit holds level 3.
const Runs kSlow100 = {{32, 7}, {31, 8}, {30, 8}, {29, 27}, {29, 26}, {30, 8}, {31, 8}, {32, 7}};

const RampCase kRampCases[] = {
    {"slow limit forwards", 0, 100, 28, kSlow100},
    {"slow limit backwards", 1, -100, 28, kSlow100},
    // 160 steps at limit 60: level 7 from ramp 56 on.
    {"approach limit",
     2,
     160,
     60,
     {{32, 7},
      {31, 8},
      {30, 8},
      {29, 8},
      {28, 8},
      {27, 8},
      {26, 8},
      {25, 25},
      {25, 24},
      {26, 8},
      {27, 8},
      {28, 8},
      {29, 8},
      {30, 8},
      {31, 8},
      {32, 7}}},
    // 400 steps at limit 125: level 15 from ramp 120 on.
    {"fast limit", 3, -400, 125, {{32, 7}, {31, 8},  {30, 8},  {29, 8}, {28, 8}, {27, 8}, {26, 8},
                                  {25, 8}, {24, 8},  {23, 8},  {22, 8}, {21, 8}, {20, 8}, {19, 8},
                                  {18, 8}, {17, 81}, {17, 80}, {18, 8}, {19, 8}, {20, 8}, {21, 8},
                                  {22, 8}, {23, 8},  {24, 8},  {25, 8}, {26, 8}, {27, 8}, {28, 8},
                                  {29, 8}, {30, 8},  {31, 8},  {32, 7}}},
    // A limit above the table's end: full speed (delay 8) from ramp 184 on.
    {"whole table", 0, 400, 200, {{32, 7}, {31, 8}, {30, 8}, {29, 8}, {28, 8}, {27, 8}, {26, 8},
                                  {25, 8}, {24, 8}, {23, 8}, {22, 8}, {21, 8}, {20, 8}, {19, 8},
                                  {18, 8}, {17, 8}, {16, 8}, {15, 8}, {14, 8}, {13, 8}, {12, 8},
                                  {11, 8}, {10, 8}, {9, 17}, {9, 16}, {10, 8}, {11, 8}, {12, 8},
                                  {13, 8}, {14, 8}, {15, 8}, {16, 8}, {17, 8}, {18, 8}, {19, 8},
                                  {20, 8}, {21, 8}, {22, 8}, {23, 8}, {24, 8}, {25, 8}, {26, 8},
                                  {27, 8}, {28, 8}, {29, 8}, {30, 8}, {31, 8}, {32, 7}}},
};

class Ramp : public MotorRig {};

TEST_F(Ramp, EveryStepFallsOnTheUpdateTheRampRuleGives) {
    boot_homed();
    for (const RampCase& k : kRampCases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(static_cast<int>(expand(k.intervals).size()), std::abs(k.length) - 1);
        StepRecorder& r = rec[k.channel];
        const std::int32_t carriage = m.carriage(k.channel);
        const auto from = motor(k.channel).pos;
        const auto to = static_cast<std::uint16_t>(from + k.length);
        r.steps.clear();
        const std::uint64_t delivered = m.tim4().delivered();
        const Nanos asked = m.now();
        motors().set_motor(k.channel, to, k.limit);
        ASSERT_TRUE(m.run_until([&] { return at_rest(k.channel); }, 5 * kSecond));

        ASSERT_EQ(r.steps.size(), static_cast<std::size_t>(std::abs(k.length)));
        EXPECT_EQ(motor(k.channel).pos, to);
        EXPECT_EQ(m.carriage(k.channel), carriage + k.length);
        // The move starts at the motor task's next 20 ms pass, on the next update.
        EXPECT_GT(r.steps.front().at, asked);
        EXPECT_LE(r.steps.front().at, asked + 20 * kMillisecond + kInterrupt);
        std::vector<int> updates, nanos;
        for (std::size_t i = 1; i < r.steps.size(); ++i) {
            updates.push_back(static_cast<int>(r.steps[i].update - r.steps[i - 1].update));
            nanos.push_back(static_cast<int>((r.steps[i].at - r.steps[i - 1].at) / kInterrupt));
            EXPECT_EQ((r.steps[i].at - r.steps[0].at) % kInterrupt, 0u)
                << "step " << i << " off the clock";
        }
        EXPECT_EQ(updates, expand(k.intervals));
        EXPECT_EQ(nanos, expand(k.intervals));
        // One delivered interrupt per step and none while waiting for the pass.
        EXPECT_EQ(m.tim4().delivered() - delivered, static_cast<std::uint64_t>(std::abs(k.length)));
    }
}

TEST_F(Ramp, TwoMovesAtOnceKeepTheirOwnTimingAndAnIdleClockCostsNothing) {
    boot_homed();
    const std::uint64_t idle_from = m.tim4().delivered();
    m.run_for(2 * kSecond);
    EXPECT_EQ(m.tim4().delivered(), idle_from) << "an idle controller takes no stepper interrupts";

    rec[0].steps.clear();
    rec[1].steps.clear();
    motors().set_motor(0, static_cast<std::uint16_t>(motor(0).pos + 100), 28);
    // B starts while A is between steps, with A's count-downs withheld.
    m.run_for(150 * kMillisecond);
    ASSERT_FALSE(rec[0].steps.empty());
    motors().set_motor(1, static_cast<std::uint16_t>(motor(1).pos - 400), 125);
    ASSERT_TRUE(m.run_until([&] { return at_rest(0) && at_rest(1); }, 5 * kSecond));
    const Runs fast400 = kRampCases[3].intervals;
    const std::pair<int, Runs> expected[] = {{0, kSlow100}, {1, fast400}};
    for (const auto& [channel, runs] : expected) {
        std::vector<int> got;
        for (std::size_t i = 1; i < rec[channel].steps.size(); ++i)
            got.push_back(static_cast<int>(
                (rec[channel].steps[i].at - rec[channel].steps[i - 1].at) / kInterrupt));
        EXPECT_EQ(got, expand(runs)) << "channel " << channel;
    }
}

TEST_F(Ramp, StepClockPeriodFollowsXposclkWithinItsRange) {
    boot_homed();
    for (const char* refused : {"XPOSCLK:98", "XPOSCLK:10001"}) {
        ask(refused);
        EXPECT_EQ(m.tim4().period(), 400) << refused;
    }
    ask("XPOSCLK:200");
    EXPECT_EQ(m.tim4().period(), 200);
    rec[0].steps.clear();
    motors().set_motor(0, static_cast<std::uint16_t>(motor(0).pos + 100), 28);
    ASSERT_TRUE(m.run_until([&] { return at_rest(0); }, 5 * kSecond));
    // Period register 200: 201 counts at 10 MHz.
    constexpr Nanos kFastInterrupt = 20'100;
    std::vector<int> got;
    for (std::size_t i = 1; i < rec[0].steps.size(); ++i) {
        const Nanos gap = rec[0].steps[i].at - rec[0].steps[i - 1].at;
        EXPECT_EQ(gap % kFastInterrupt, 0u) << "step " << i << " off the clock";
        got.push_back(static_cast<int>(gap / kFastInterrupt));
    }
    EXPECT_EQ(got, expand(kSlow100)) << "the same ramp on a clock about twice as fast";
}

} // namespace
} // namespace motor_test
