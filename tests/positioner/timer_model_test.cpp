// The stepper clock: update events on an exact grid of input-clock cycles,
// period writes that act at once, the count of updates worked out from the
// grid, and one compare interrupt on that count, which costs the world one
// pending event wherever it is moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "board/host/timer_model.hpp"
#include "sim/world.hpp"

namespace {

using sim::Nanos;
constexpr Nanos us = sim::kMicrosecond;

struct Call final : sim::EventHandler {
    std::function<void()> f;
    void on_event(std::uint64_t) override { f(); }
};

struct TimerRig {
    sim::EventQueue clock;
    board::HostCtl ctl{clock};
    board::host::TimerModel tim{ctl, clock};
    std::vector<Nanos> hits;
    std::vector<std::uint32_t> count_at_hit;
    // Unless on_hit says otherwise, every hit asks for the next update.
    bool every_update = true;
    std::function<void()> on_hit;
    std::vector<std::unique_ptr<Call>> calls;

    TimerRig() { tim.attach_irq(&isr, this); }
    static void isr(void* self) {
        auto* r = static_cast<TimerRig*>(self);
        r->hits.push_back(r->clock.now());
        r->count_at_hit.push_back(r->tim.update_count());
        if (r->every_update) r->tim.interrupt_at(r->tim.update_count() + 1);
        if (r->on_hit) r->on_hit();
    }
    void at(Nanos when, std::function<void()> f) {
        calls.push_back(std::make_unique<Call>());
        calls.back()->f = std::move(f);
        clock.schedule_at(when, *calls.back());
    }
    void run_until(Nanos when) {
        while (clock.fire_next(when)) {
        }
        clock.advance_to(when);
    }
    // A stepper clock on a round grid: 60 MHz timer clock, prescaler 5,
    // period register 399 (400 counts): an update every 40 us; here every
    // update interrupts.
    void start_stepper_clock() {
        tim.start(60'000'000, 5, 399);
        tim.interrupt_at(1);
    }
};

} // namespace

TEST(TimerModel, InterruptsLieOnTheExactCycleGridFromStart) {
    TimerRig r;
    r.run_until(1234);
    r.start_stepper_clock();
    r.run_until(1234 + 200 * us);
    EXPECT_EQ(r.hits, (std::vector<Nanos>{1234 + 40 * us, 1234 + 80 * us, 1234 + 120 * us,
                                          1234 + 160 * us, 1234 + 200 * us}));
    EXPECT_EQ(r.tim.updates(), 5u);

    // 3 cycles of 7 MHz (period register 2) are 428.57 ns: rounded up each
    // time, never drifting.
    TimerRig odd;
    odd.tim.start(7'000'000, 0, 2);
    odd.tim.interrupt_at(1);
    odd.run_until(30 * sim::kMillisecond);
    ASSERT_EQ(odd.hits.size(), 70000u);
    for (std::size_t k : {1u, 2u, 3u, 7u, 12345u, 70000u})
        EXPECT_EQ(odd.hits[k - 1], (3000 * k + 6) / 7) << "update " << k;

    // The period is the auto-reload value: the counter counts from 0 to it,
    // so the controller's 400 at 10 MHz gives an update every 40.1 us.
    TimerRig unit;
    unit.tim.start(60'000'000, 5, 400);
    unit.tim.interrupt_at(1);
    unit.run_until(401 * us);
    EXPECT_EQ(unit.hits.size(), 10u);
    EXPECT_EQ(unit.hits.front(), 40 * us + 100);
    EXPECT_EQ(unit.hits.back(), 401 * us);
}

TEST(TimerModel, PeriodWritesActAtOnceOnTheRunningCount) {
    struct Case {
        Nanos write_at;
        std::uint16_t period;
        std::vector<Nanos> next; // the following update times
    };
    const Case cases[] = {
        // At 100 us the count is 200 (last update at 80 us).
        {100 * us, 999, {180 * us, 280 * us, 380 * us}},
        {100 * us, 299, {110 * us, 140 * us, 170 * us}},
        // The count is at the new period: it reloads on the next count.
        {100 * us, 200, {100 * us + 100, 120 * us + 200, 140 * us + 300}},
        // The count is already past the new period: it runs through 65535 first.
        {100 * us, 199, {80 * us + 6573600, 80 * us + 6593600}},
        {100 * us, 98, {80 * us + 6563500, 80 * us + 6573400}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "period " << k.period);
        TimerRig r;
        r.start_stepper_clock();
        r.at(k.write_at, [&] { r.tim.set_period(k.period); });
        r.run_until(k.next.back());
        ASSERT_GE(r.hits.size(), k.next.size());
        const std::vector<Nanos> after(r.hits.end() - static_cast<std::ptrdiff_t>(k.next.size()),
                                       r.hits.end());
        EXPECT_EQ(after, k.next);
        EXPECT_EQ(r.hits[1], 80 * us);
    }
}

TEST(TimerModel, TheCompareInterruptsOnlyAtTheUpdateItNamesWhileTheCountGoesOn) {
    TimerRig r;
    r.start_stepper_clock();
    r.on_hit = [&] {
        if (r.hits.size() == 3) r.tim.interrupt_at(3 + 5); // at 120 us: the fifth update on
        if (r.hits.size() == 5) r.tim.interrupt_at(10);    // the next one, as every hit asks
    };
    r.run_until(480 * us);
    EXPECT_EQ(r.hits, (std::vector<Nanos>{40 * us, 80 * us, 120 * us, 320 * us, 360 * us, 400 * us,
                                          440 * us, 480 * us}));
    EXPECT_EQ(r.count_at_hit, (std::vector<std::uint32_t>{1, 2, 3, 8, 9, 10, 11, 12}));
    EXPECT_EQ(r.tim.updates(), 12u);
    EXPECT_EQ(r.tim.delivered(), 8u);
}

TEST(TimerModel, AClockWithItsCompareOffCostsNothingAndResumesOnTheGrid) {
    struct Case {
        Nanos ask_at;
        std::uint32_t count; // the count read at that moment
        Nanos next;
    };
    const Case cases[] = {
        {1'000'123, 25, 1040 * us},
        {2000 * us, 49, 2000 * us}, // an update at the very moment is still to come
        {130 * us, 3, 160 * us},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ask_at);
        TimerRig r;
        r.start_stepper_clock();
        r.on_hit = [&] {
            if (r.hits.size() == 3) r.tim.interrupt_off();
        };
        std::uint32_t at_ask = 99;
        r.at(k.ask_at, [&] {
            at_ask = r.tim.update_count();
            r.tim.interrupt_at(at_ask + 1);
            r.tim.interrupt_at(at_ask + 1); // the same update again: no change
        });
        r.run_until(k.ask_at - 1);
        EXPECT_EQ(r.hits.size(), 3u);
        if (k.ask_at > 200 * us) {
            EXPECT_TRUE(r.clock.empty() || r.clock.next_time() == k.ask_at)
                << "nothing of the timer's is queued while its compare is off";
            EXPECT_EQ(r.tim.next_delivery(), 0u);
        }
        r.run_until(k.next + 40 * us);
        EXPECT_EQ(at_ask, k.count);
        ASSERT_EQ(r.hits.size(), 5u);
        EXPECT_EQ(r.hits[3], k.next);
        EXPECT_EQ(r.hits[4], k.next + 40 * us);
        EXPECT_EQ(r.count_at_hit[3], k.count + 1);
    }
}

TEST(TimerModel, ANewCompareReplacesThePendingOneAndStartClearsTheCount) {
    TimerRig r;
    r.start_stepper_clock();
    r.on_hit = [&] {
        if (r.hits.size() == 3) r.tim.interrupt_at(3 + 101);
    };
    r.at(250 * us, [&] { r.tim.interrupt_at(r.tim.update_count() + 1); });
    r.run_until(320 * us);
    EXPECT_EQ(r.hits, (std::vector<Nanos>{40 * us, 80 * us, 120 * us, 280 * us, 320 * us}));
    EXPECT_EQ(r.count_at_hit[3], 7u); // 160, 200 and 240 us counted without interrupting

    r.tim.interrupt_off();
    r.run_until(1010 * us);
    EXPECT_EQ(r.tim.update_count(), 25u);
    r.tim.start(60'000'000, 5, 399); // re-initialised: count 0, compare off
    EXPECT_EQ(r.tim.update_count(), 0u);
    EXPECT_EQ(r.tim.next_delivery(), 0u);
    r.run_until(1100 * us);
    EXPECT_EQ(r.tim.update_count(), 2u); // 1050 and 1090 us
    EXPECT_EQ(r.hits.size(), 5u);
    r.tim.interrupt_at(3);
    r.run_until(1200 * us);
    ASSERT_EQ(r.hits.size(), 7u); // and the one after, as every hit asks
    EXPECT_EQ(r.hits[5], 1130 * us);
    EXPECT_EQ(r.count_at_hit[5], 3u);
}

TEST(TimerModel, UpdatesAcrossAPeriodWriteAreCountedOnBothGrids) {
    TimerRig r;
    r.start_stepper_clock();
    r.on_hit = [&] {
        if (r.hits.size() == 1) r.tim.interrupt_off(); // at 40 us
    };
    r.at(100 * us, [&] { r.tim.set_period(999); }); // updates at 80, then 180, 280 ...
    r.at(300 * us, [&] { r.tim.interrupt_at(r.tim.update_count() + 1); });
    r.run_until(400 * us);
    EXPECT_EQ(r.hits, (std::vector<Nanos>{40 * us, 380 * us}));
    EXPECT_EQ(r.count_at_hit[1], 5u); // 40 us, then 80, 180, 280 and 380 us
}

// The counter is 32 bits wide: a compare it has already reached, or equal to
// the count, is met only when the counter comes round again.
TEST(TimerModel, ACompareAtOrBehindTheCountIsMetAfterTheCounterWraps) {
    struct Case {
        std::int32_t from_count;
        std::uint64_t updates_ahead;
    };
    const Case cases[] = {{0, std::uint64_t{1} << 32}, {-1, (std::uint64_t{1} << 32) - 1}, {2, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.from_count);
        TimerRig r;
        r.every_update = false;
        r.tim.start(60'000'000, 5, 399);
        r.run_until(130 * us); // three updates
        r.tim.interrupt_at(static_cast<std::uint32_t>(3 + k.from_count));
        EXPECT_EQ(r.tim.next_delivery(), (3 + k.updates_ahead) * 40 * us);
    }
}

// Something else due at the very moment of the pending update keeps its
// place behind the interrupt when the same update is asked for again.
TEST(TimerModel, AskingAgainForThePendingUpdateKeepsItsPlaceInTheMoment) {
    TimerRig r;
    r.every_update = false;
    r.tim.start(60'000'000, 5, 399);
    r.tim.interrupt_at(2); // 80 us
    std::vector<char> order;
    r.on_hit = [&] { order.push_back('T'); };
    r.at(80 * us, [&] { order.push_back('X'); });
    r.at(50 * us, [&] { r.tim.interrupt_at(2); });
    r.run_until(100 * us);
    EXPECT_EQ(order, (std::vector<char>{'T', 'X'}));
}

// The contract as firmware uses it: an interrupt handler posts an event, a
// task does the work of every update since its last pass and asks for the
// eighth update on; another task brings the work up to the present and asks
// for the next update in between. The work done always equals the updates
// the timer has made.
TEST(TimerModel, LowerHalfInATaskCountsEveryUpdateWhileTheCompareSkipsAhead) {
    struct Mcu {
        sim::World world;
        board::HostCtl ctl{world.clock()};
        board::host::TimerModel tim{ctl, world.clock()};
        board::CTL_EVENT_SET_t events = 0;
        std::uint32_t done = 0; // the count worked up to
        std::uint64_t work = 0;
        std::vector<std::pair<Nanos, std::uint64_t>> passes; // time, work done so far
        std::vector<unsigned> stack = std::vector<unsigned>(board::task_stack_words(1024));
        std::vector<unsigned> kicker_stack = std::vector<unsigned>(board::task_stack_words(1024));
        board::CTL_TASK_t lower{}, kicker{};
        void catch_up() {
            const std::uint32_t now = tim.update_count();
            work += now - done;
            done = now;
        }
    } m;
    m.world.add_mcu(m.ctl, "mcu");
    m.tim.attach_irq(
        [](void* p) {
            auto* s = static_cast<Mcu*>(p);
            s->ctl.ctl_enter_isr();
            s->ctl.ctl_events_set_clear(&s->events, 1, 0);
            s->ctl.ctl_exit_isr();
        },
        &m);
    m.ctl.ctl_task_run(
        &m.lower, 250,
        [](void* p) {
            auto* s = static_cast<Mcu*>(p);
            for (;;) {
                s->ctl.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &s->events,
                                       1, board::CTL_TIMEOUT_NONE, 0);
                s->catch_up();
                s->passes.emplace_back(s->world.now(), s->work);
                s->tim.interrupt_at(s->done + 8);
            }
        },
        &m, "lower", static_cast<unsigned>(m.stack.size()), m.stack.data(), 0);
    m.ctl.ctl_task_run(
        &m.kicker, 30,
        [](void* p) {
            auto* s = static_cast<Mcu*>(p);
            s->ctl.ctl_timeout_wait(3); // ms
            const int was = s->ctl.ctl_global_interrupts_set(0);
            s->catch_up();
            s->tim.interrupt_at(s->done + 1);
            s->ctl.ctl_global_interrupts_set(was);
        },
        &m, "kicker", static_cast<unsigned>(m.kicker_stack.size()), m.kicker_stack.data(), 0);
    m.ctl.ctl_start_timer(nullptr);
    m.tim.start(60'000'000, 5, 399);
    m.tim.interrupt_at(1);
    m.world.run_for(6 * sim::kMillisecond);
    ASSERT_GT(m.passes.size(), 10u);
    for (const auto& [t, work] : m.passes) {
        EXPECT_EQ(t % (40 * us), 0u) << "on the grid";
        EXPECT_EQ(work, t / (40 * us)) << "at " << t;
    }
    // Every eighth update outside the change at 3 ms; the one after it interrupts.
    EXPECT_EQ(m.passes[0].first, 40 * us);
    EXPECT_EQ(m.passes[1].first, 360 * us);
    // The change at 3 ms falls on an update still to come: that one interrupts.
    const auto after = std::find_if(m.passes.begin(), m.passes.end(),
                                    [](const auto& p) { return p.first >= 3 * sim::kMillisecond; });
    ASSERT_NE(after, m.passes.end());
    EXPECT_EQ(after->first, 3 * sim::kMillisecond);
    EXPECT_LT(m.passes.size(), 6000u / 40 / 8 + 4);
}
