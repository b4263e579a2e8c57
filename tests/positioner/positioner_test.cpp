// The positioner mechanism: what a coil pattern does to the carriage, end
// stops, the vane sensor.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "rig.hpp"

using testrig::Rig;

namespace {

// Drives the simulated positioner through its pins and checks its position, step counters and
// sensor. The mechanism tests build a Rig, switch supply and enable on and write phases; the
// carriage rests under the phase equal to its position modulo 4 and moves when a neighbouring
// phase appears. Start positions and phase numbers therefore have to be chosen together. The
// wiring table those phases come from is checked against a separate pin list.
struct DocumentedCoils {
    char channel;
    char port;
    std::vector<int> pins;
};

// The coil outputs as the board documents them, independent of the masks.
const DocumentedCoils kCoils[] = {
    {'A', 'D', {12, 13, 14, 15}},
    {'B', 'C', {6, 7, 8, 9}},
    {'C', 'E', {9, 11, 13, 14}},
    {'D', 'A', {0, 1, 2, 3}},
};

} // namespace

TEST(PositionerWiring, MasksCoverTheDocumentedCoilPinsAndPhasesAreFullSteps) {
    for (std::size_t c = 0; c < 4; ++c) {
        const auto& w = sim::kPositionerWiring[c];
        SCOPED_TRACE(w.channel);
        EXPECT_EQ(w.channel, kCoils[c].channel);
        EXPECT_EQ(w.coil_port, kCoils[c].port);
        std::uint16_t coils = 0;
        for (int n : kCoils[c].pins) coils |= static_cast<std::uint16_t>(1u << n);
        // keep_mask marks the pins a coil write leaves alone, so its complement is the coil set:
        // pins 12 to 15 of channel A give 0xF000.
        EXPECT_EQ(static_cast<std::uint16_t>(~w.keep_mask), coils);
        for (int i = 0; i < 4; ++i) {
            const std::uint16_t now = w.phase[static_cast<std::size_t>(i)];
            const std::uint16_t next = w.phase[static_cast<std::size_t>((i + 1) % 4)];
            EXPECT_EQ(std::popcount(now), 2) << "two coils on in phase " << i;
            // Neighbours, including 3 and 0, swap exactly one coil, which is what makes each
            // change a full step.
            EXPECT_EQ(std::popcount(static_cast<std::uint16_t>(now & next)), 1)
                << "phases " << i << " and " << (i + 1) % 4 << " share one coil";
        }
    }
}

TEST(PositionerMechanism, FollowsThePhaseSequenceForwardsAndBackwards) {
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(sim::kPositionerWiring[static_cast<std::size_t>(c)].channel);
        Rig r(c, 1000); // rests under phase 0
        r.power(true, true);
        for (int i = 1; i <= 7; ++i) r.phase(i);
        EXPECT_EQ(r.motor.position(), 1007);
        // Phase 7 is still on the coils, so the way back starts at 6 and takes five steps, from
        // 1007 to 1002.
        for (int i = 6; i >= 2; --i) r.phase(i);
        EXPECT_EQ(r.motor.position(), 1002);
        EXPECT_EQ(r.motor.steps_forward(), 7u);
        EXPECT_EQ(r.motor.steps_backward(), 5u);
        EXPECT_EQ(r.motor.steps_missed() + r.motor.steps_lost(), 0u);
        // The other positioners' patterns on a shared port leave it alone.
        r.gpio.write_port(r.w.coil_port, static_cast<std::uint16_t>(~r.w.keep_mask), 0xFFFF);
        EXPECT_EQ(r.motor.position(), 1002);
    }
}

TEST(PositionerMechanism, NothingMovesWithoutSupplyAndEnableAndThePresentPatternActsAtSwitchOn) {
    struct Case {
        bool supply, enable;
    };
    for (const Case k : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "supply " << k.supply << " enable " << k.enable);
        Rig r(2, 500);
        r.power(k.supply, k.enable);
        // The last pattern written is 5 & 3 = 1, and it stays on the pins for the switch-on below.
        for (int i = 1; i <= 5; ++i) r.phase(i);
        EXPECT_EQ(r.motor.position(), 500);
        EXPECT_FALSE(r.motor.energised());
        r.power(true, true); // phase 1 is on the coils: one step forward from 500
        EXPECT_TRUE(r.motor.energised());
        EXPECT_EQ(r.motor.position(), 501);
        r.power(true, false);
        r.phase(0);
        r.power(true, true); // phase 0 from 501: one step back
        EXPECT_EQ(r.motor.position(), 500);
    }
}

TEST(PositionerMechanism, OppositePhaseIsMissedAndForeignPatternsOrUnconfiguredPinsDoNothing) {
    Rig r(0, 1000);
    r.power(true, true);
    // Position 1000 rests under phase 0. Phase 2 is two steps away in either direction, so it
    // counts as missed and the carriage stays.
    r.phase(2);
    EXPECT_EQ(r.motor.position(), 1000);
    EXPECT_EQ(r.motor.steps_missed(), 1u);
    // Three coils, or none, are not a phase.
    r.gpio.write_port('D', 0x0FFF, 0x7000);
    r.gpio.write_port('D', 0x0FFF, 0x0000);
    EXPECT_EQ(r.motor.position(), 1000);
    EXPECT_EQ(r.motor.coil_phase(), -1);
    // A coil pin left as an input drives nothing.
    r.gpio.mode(board::PD(13), board::PinMode::input);
    r.phase(1); // 0x6000 needs PD13
    EXPECT_EQ(r.motor.position(), 1000);
    r.gpio.mode(board::PD(13), board::PinMode::output);
    // Phase 0 brings the carriage to 1000 whether or not it moved when the pin became an output
    // again, so the next step must end at 1001.
    r.phase(0);
    r.phase(1);
    EXPECT_EQ(r.motor.position(), 1001);
}

TEST(PositionerMechanism, StepsIntoAStopAreLostAndTheCarriageBuzzesAgainstIt) {
    struct Case {
        std::int32_t start;
        int direction;
        std::int32_t stop;
    };
    const sim::PositionerGeometry g;
    for (const Case k : {Case{g.front_stop - 3, +1, g.front_stop}, Case{3, -1, 0}}) {
        SCOPED_TRACE(k.start);
        Rig r(3, k.start);
        r.power(true, true);
        // Counting from the start position matches the pattern the carriage rests under. Going
        // backwards the count falls below 0, where phase() still masks it correctly: -1 selects
        // phase 3.
        int ph = k.start;
        for (int i = 0; i < 3; ++i) r.phase(ph += k.direction);
        EXPECT_EQ(r.motor.position(), k.stop);
        EXPECT_EQ(r.motor.steps_lost(), 0u);
        r.phase(ph += k.direction); // the stop holds it
        EXPECT_EQ(r.motor.position(), k.stop);
        EXPECT_EQ(r.motor.steps_lost(), 1u);
        std::int32_t lowest = k.stop, highest = k.stop;
        // Against the stop the patterns repeat in fours: one pushes into the stop and is lost, the
        // opposite one is missed, the third pulls the carriage one step back and the fourth
        // returns it.
        for (int i = 0; i < 40; ++i) {
            r.phase(ph += k.direction);
            lowest = std::min(lowest, r.motor.position());
            highest = std::max(highest, r.motor.position());
        }
        EXPECT_EQ(highest - lowest, 1) << "one step back from the stop, never past it";
        EXPECT_EQ(k.direction > 0 ? highest : lowest, k.stop);
        // One loss before the loop and ten in its 40 patterns.
        EXPECT_EQ(r.motor.steps_lost(), 11u); // one pattern in four pushes into the stop
    }
}

TEST(PositionerMechanism, VaneSensorReadsSetExactlyOverTheVane) {
    // Front stop at 40 and the vane from 10 up to, but not including, 20, so the sensor changes at
    // exactly those two positions.
    const sim::PositionerGeometry g{40, 10, 20};
    Rig r(1, 0, g);
    EXPECT_FALSE(r.sensor());
    r.power(true, true);
    std::vector<int> changes;
    bool last = r.sensor();
    for (int i = 1; i <= 40; ++i) {
        r.phase(i);
        // The recorded changes use i as the position, so a slipped step has to end the test here.
        ASSERT_EQ(r.motor.position(), i);
        if (r.sensor() != last) changes.push_back(i);
        last = r.sensor();
        EXPECT_EQ(r.sensor(), r.motor.sensor_set());
    }
    EXPECT_EQ(changes, (std::vector<int>{10, 20}));
    r.motor.set_position(15); // moved by hand
    EXPECT_TRUE(r.sensor());
    // A position behind the back stop is clamped to 0.
    r.motor.set_position(-5);
    EXPECT_EQ(r.motor.position(), 0);
    EXPECT_FALSE(r.sensor());
}
