#include "bridges/pacer.hpp"

#include <gtest/gtest.h>

namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Pacer;
using sim::Speed;

constexpr sim::WallNanos kWallSecond = 1'000'000'000;
const sim::WallNanos t0 = 5 * kWallSecond; // the wall clock's origin is arbitrary
const sim::Nanos v0 = 42 * kSecond;

TEST(Pacer, VirtualTimeRunsAtTheFactorFromTheStart) {
    struct Case {
        double factor;
        sim::WallNanos wall_elapsed;
        sim::Nanos virtual_elapsed;
    };
    const Case cases[] = {
        {1, kWallSecond, kSecond},           {2, kWallSecond / 2, kSecond},
        {0.5, 4 * kWallSecond, 2 * kSecond}, {0.001, 1000 * kWallSecond, kSecond},
        {1000, kWallSecond / 1000, kSecond}, {3, 1, 3},
    };
    for (const auto& c : cases) {
        const Pacer p(Speed{false, c.factor}, t0, v0);
        EXPECT_EQ(p.target(t0 + c.wall_elapsed), v0 + c.virtual_elapsed) << c.factor;
        EXPECT_EQ(p.target(t0 - 7), v0) << "before the anchor";
        // deadline() is the first wall time at which the virtual time is due.
        const sim::WallNanos d = p.deadline(v0 + c.virtual_elapsed);
        EXPECT_GE(p.target(d), v0 + c.virtual_elapsed) << c.factor;
        EXPECT_LT(p.target(d - 1), v0 + c.virtual_elapsed) << c.factor;
    }
    const Pacer third(Speed{false, 3}, t0, v0);
    EXPECT_EQ(third.deadline(v0 + kSecond), t0 + 333'333'334);
}

TEST(Pacer, ChangingSpeedContinuesFromThePresent) {
    Pacer p(Speed{}, t0, v0);
    const sim::WallNanos t1 = t0 + 3 * kWallSecond;
    ASSERT_EQ(p.target(t1), v0 + 3 * kSecond);
    p.set_speed(Speed{false, 10}, t1, p.target(t1));
    EXPECT_EQ(p.target(t1), v0 + 3 * kSecond); // no jump at the change
    EXPECT_EQ(p.target(t1 + kWallSecond), v0 + 13 * kSecond);
}

TEST(Pacer, SlipGivesUpTheDeficitWithoutGoingBack) {
    Pacer p(Speed{}, t0, v0);
    // The world only reached v0 + 1 s by wall t0 + 5 s.
    p.slip(t0 + 5 * kWallSecond, v0 + kSecond);
    EXPECT_EQ(p.target(t0 + 5 * kWallSecond), v0 + kSecond);
    EXPECT_EQ(p.target(t0 + 6 * kWallSecond), v0 + 2 * kSecond);
}

TEST(Pacer, MaxRunsFlatOutOnlyWhileNoHostIsOpen) {
    Pacer p(*Speed::parse("max"), t0, v0);
    EXPECT_TRUE(p.flat_out());
    // The world ran ahead flat out; a host opens at virtual v0 + 100 s.
    const sim::Nanos ahead = v0 + 100 * kSecond;
    p.set_hosts_open(true, t0 + kWallSecond, ahead);
    EXPECT_FALSE(p.flat_out());
    EXPECT_EQ(p.factor(), 1.0);
    EXPECT_EQ(p.target(t0 + kWallSecond), ahead);
    EXPECT_EQ(p.target(t0 + kWallSecond + 20 * kMillisecond), ahead + 20 * kMillisecond);
    p.set_hosts_open(false, t0 + 2 * kWallSecond, ahead + kSecond);
    EXPECT_TRUE(p.flat_out());
}

TEST(Speed, ParsesFactorsAndMax) {
    struct Case {
        const char* text;
        bool ok;
        bool max;
        double factor;
    };
    const Case cases[] = {
        {"1", true, false, 1},         {"2", true, false, 2},      {"0.5", true, false, 0.5},
        {"1e3", true, false, 1000},    {"max", true, true, 1},     {"0.01", true, false, 0.01},
        {"1000000", true, false, 1e6}, {"0", false, false, 0},     {"-2", false, false, 0},
        {"0.009", false, false, 0},    {"0.005", false, false, 0}, {"1000001", false, false, 0},
        {"0.001", false, false, 0},    {"2x", false, false, 0},    {"", false, false, 0},
        {"inf", false, false, 0},      {"nan", false, false, 0},   {"MAX", false, false, 0},
    };
    for (const auto& c : cases) {
        const auto s = Speed::parse(c.text);
        ASSERT_EQ(s.has_value(), c.ok) << c.text;
        if (!s) continue;
        EXPECT_EQ(s->max, c.max) << c.text;
        if (!c.max) {
            EXPECT_DOUBLE_EQ(s->factor, c.factor) << c.text;
        }
    }
    EXPECT_EQ(Speed::parse("2.5")->text(), "2.5");
    EXPECT_EQ(Speed::parse("max")->text(), "max");
}

} // namespace

namespace {

const sim::PacingLimits limits{}; // steps of 20 ms, lag 100 ms, granularity 10 ms

TEST(PacerLoop, QuietTimePassesInOneGoAndEventsInSteps) {
    const Pacer p(Speed{}, t0, v0);
    const sim::WallNanos later = t0 + kWallSecond;
    // Nothing pending, or nothing before the time due: straight there.
    EXPECT_EQ(p.run_to(later, v0, std::nullopt, limits), v0 + kSecond);
    EXPECT_EQ(p.run_to(later, v0, v0 + 2 * kSecond, limits), v0 + kSecond);
    // Events on the way: one step, then the loop looks at its descriptors.
    EXPECT_EQ(p.run_to(later, v0, v0 + kMillisecond, limits), v0 + 20 * kMillisecond);
    // Never backwards, even when the world is ahead of the wall clock.
    EXPECT_EQ(p.run_to(t0, v0 + kSecond, v0 + kSecond, limits), v0 + kSecond);
}

TEST(PacerLoop, WaitsUntilTheNextEventButNotForLessThanTheGranularity) {
    const Pacer p(Speed{false, 2}, t0, v0);
    EXPECT_EQ(p.wait(t0, v0, std::nullopt, limits), std::nullopt);
    // At 2×, an event 1 s of virtual time away is due in half a second.
    EXPECT_EQ(p.wait(t0, v0, v0 + kSecond, limits), kWallSecond / 2);
    EXPECT_EQ(p.wait(t0, v0, v0 + kMillisecond, limits), limits.granularity);
    // Behind the wall clock: no waiting.
    EXPECT_EQ(p.wait(t0 + kWallSecond, v0, v0 + 3 * kSecond, limits), 0);
}

TEST(PacerLoop, AfterAHostSentBytesEventsRunAtTheirOwnTimeForAWhile) {
    Pacer p(Speed{}, t0, v0);
    constexpr sim::WallNanos ms = 1'000'000;
    EXPECT_EQ(p.wait(t0, v0, v0 + 3 * kMillisecond, limits), limits.granularity);
    p.note_host_bytes(t0);
    EXPECT_EQ(p.wait(t0, v0, v0 + 3 * kMillisecond, limits), 3 * ms);
    EXPECT_EQ(p.wait(t0, v0, v0 + kMillisecond / 4, limits), limits.attentive_granularity);
    // Quiet for the whole window: back to the coarse beat.
    const sim::WallNanos later = t0 + limits.attentive_window;
    const sim::Nanos now = p.target(later);
    EXPECT_EQ(p.wait(later - 1, now, now + 3 * kMillisecond, limits), 3 * ms + 1);
    EXPECT_EQ(p.wait(later, now, now + 3 * kMillisecond, limits), limits.granularity);
    // A port opening ends it at once: the host is still setting up its end.
    p.note_host_bytes(later);
    p.note_host_opened();
    EXPECT_EQ(p.wait(later, now, now + 3 * kMillisecond, limits), limits.granularity);
}

TEST(PacerLoop, FlatOutRunsStepsWithoutWaitingAndStopsWhenNothingIsLeft) {
    const Pacer p(*Speed::parse("max"), t0, v0);
    EXPECT_EQ(p.run_to(t0, v0, v0 + kSecond, limits), v0 + limits.max_step);
    EXPECT_EQ(p.wait(t0, v0, v0 + kSecond, limits), 0);
    EXPECT_EQ(p.run_to(t0, v0, std::nullopt, limits), v0);
    EXPECT_EQ(p.wait(t0, v0, std::nullopt, limits), std::nullopt);
}

TEST(PacerLoop, LagBeyondTheLimitIsGivenUpNotRushedThrough) {
    Pacer p(Speed{}, t0, v0);
    p.catch_up(t0 + 50'000'000, v0, limits); // 50 ms behind: keep pace
    EXPECT_EQ(p.target(t0 + 50'000'000), v0 + 50 * kMillisecond);
    p.catch_up(t0 + 500'000'000, v0 + 100 * kMillisecond, limits); // 400 ms behind
    EXPECT_EQ(p.target(t0 + 500'000'000), v0 + 100 * kMillisecond);
    EXPECT_EQ(p.target(t0 + 510'000'000), v0 + 110 * kMillisecond);
}

} // namespace
