// The host kernel against the tasking conventions the images rely on, all in
// virtual time: scheduling order, event sets, time-outs and the 32-bit clock,
// mutexes with priority inheritance, interrupts, errors, idling, determinism.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_rig.hpp"
#include "velk/pause.hpp"

using namespace board;
using kernel_test::Handler;
using kernel_test::Rig;
using kernel_test::Trace;
using sim::kMillisecond;

namespace {

// Googletest builds a new fixture object for each test, so the world, the trace and the shared
// event sets and mutexes inherited from the Rig start afresh and no test sees another's state. The
// tests spawn tasks, let the world run with settle or run_for, then compare the whole trace, whose
// lines begin with the kernel time.
class Kernel : public ::testing::Test, public Rig {};

// ---------------------------------------------------------------- scheduling

TEST_F(Kernel, WakingAHigherTaskPreemptsAtOnceWhileWokenLowerOnesWait) {
    HostCtl& k = mcu();
    spawn(k, 20, "H", [&] {
        log(k, "H waits");
        wait(k, ev, 1);
        log(k, "H woke");
    });
    spawn(k, 5, "B", [&] {
        log(k, "B waits");
        wait(k, ev, 2);
        log(k, "B woke");
    });
    // H and B must both be blocked on ev before M exists, or the set below would find no waiters
    // to choose between.
    world.settle();
    spawn(k, 10, "M", [&] {
        log(k, "M sets");
        // One call readies both waiters. H at 20 is above M at 10, so it runs before the call
        // returns; B at 5 is only made ready and gets its turn once M has ended.
        k.ctl_events_set_clear(&ev, 1 | 2, 0);
        log(k, "M after set");
        // Starting a task follows the same rule as waking one: X at 30 runs inside this call,
        // while Y at 1 waits for M and then for B at 5.
        spawn(k, 30, "X", [&] { log(k, "X runs"); });
        log(k, "M after starting X");
        spawn(k, 1, "Y", [&] { log(k, "Y runs"); });
        log(k, "M ends");
    });
    world.settle();
    EXPECT_EQ(trace,
              (Trace{"0 H waits", "0 B waits", "0 M sets", "0 H woke", "0 M after set", "0 X runs",
                     "0 M after starting X", "0 M ends", "0 B woke", "0 Y runs"}));
}

TEST_F(Kernel, EqualPrioritiesRunInWakeOrderAndNeverPreemptEachOther) {
    HostCtl& k = mcu();
    const char* names[] = {"A", "B", "C"};
    for (unsigned i = 0; i < 3; ++i) {
        // i and name are captured by value because the task still uses them after its wait, when
        // this loop iteration is long over.
        spawn(k, 10, names[i], [&, i, name = std::string(names[i])] {
            log(k, name + " waits");
            // Each task waits for its own bit, 1 for A, 2 for B and 4 for C, so D can wake them
            // one by one in an order of its choosing.
            wait(k, ev, 1u << i);
            log(k, name + " woke");
        });
    }
    spawn(k, 10, "D", [&] {
        log(k, "D wakes C, B, A");
        // Waking in the reverse of the order in which the tasks began to wait tells wake order
        // apart from spawn order: C, B, A can only come from the order of these three calls.
        k.ctl_events_set_clear(&ev, 4, 0);
        k.ctl_events_set_clear(&ev, 2, 0);
        k.ctl_events_set_clear(&ev, 1, 0);
        log(k, "D ends");
    });
    world.settle();
    EXPECT_EQ(trace, (Trace{"0 A waits", "0 B waits", "0 C waits", "0 D wakes C, B, A", "0 D ends",
                            "0 C woke", "0 B woke", "0 A woke"}));
}

TEST_F(Kernel, TaskRunsOnTheStackArrayItIsGiven) {
    HostCtl& k = mcu();
    // The qualified name is needed, since the local variable called stack already hides the Rig's
    // function within its own initialiser.
    std::span<unsigned> stack = Rig::stack(4096);
    const void* local_at = nullptr;
    spawn(
        k, 10, "S",
        [&] {
            // A volatile local has to live in memory, so its address shows which stack the task
            // body is running on.
            volatile int local = 0;
            local_at = const_cast<const int*>(&local);
        },
        nullptr, stack);
    world.settle();
    const auto* p = static_cast<const unsigned char*>(local_at);
    const auto* lo = reinterpret_cast<const unsigned char*>(stack.data());
    // The address must fall in the half-open range of the array's bytes. The pointer is only
    // compared here, not read through, because the local is gone once the task ends.
    EXPECT_GE(p, lo);
    EXPECT_LT(p, lo + stack.size_bytes());
}

TEST_F(Kernel, TaskThatReturnsEndsAndItsRecordCanRunAgain) {
    HostCtl& k = ticking();
    CTL_TASK_t& a = spawn(k, 20, "A", [&] { log(k, "A ends"); });
    spawn(k, 10, "B", [&] {
        log(k, "B runs");
        sleep(k, 1);
        log(k, a.state == TaskState::dead ? "A is dead" : "A is alive");
        // Passing &a reuses the record of the finished task instead of taking a new one. A2 at 20
        // is above B at 10, so it runs before B logs its end.
        spawn(
            k, 20, "A2", [&] { log(k, "A2 runs"); }, &a);
        log(k, "B ends");
    });
    world.run_for(5 * kMillisecond);
    EXPECT_EQ(trace, (Trace{"0 A ends", "0 B runs", "1 A is dead", "1 A2 runs", "1 B ends"}));
}

// ---------------------------------------------------------------- event sets

struct WaitCase {
    CTL_EVENT_WAIT_t mode;
    CTL_EVENT_SET_t before; // the set's value when the wait is satisfied
    CTL_EVENT_SET_t mask;
    // With auto-clear this is before & ~mask, for example 0b1010 with mask 0b0011 leaves 0b1000;
    // without it the value equals before.
    CTL_EVENT_SET_t after;
};

constexpr auto kAuto = CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR;
constexpr auto kAny = CTL_EVENT_WAIT_ANY_EVENTS;

// Whether the masked bits are there already or arrive while the task waits.
class EventWait : public ::testing::TestWithParam<std::tuple<WaitCase, bool>>, public Rig {};

TEST_P(EventWait, ReturnsTheWholeSetAndClearsOnlyTheMaskedBitsThatWereSet) {
    const auto [c, bits_arrive_later] = GetParam();
    HostCtl& k = mcu();
    // For a late arrival the set starts without its masked bits: 0b1010 with mask 0b0011 begins as
    // 0b1000. The bit outside the mask is present all along and must not satisfy the wait.
    ev = bits_arrive_later ? c.before & ~c.mask : c.before;
    unsigned got = 0;
    spawn(k, 20, "W", [&] {
        got = k.ctl_events_wait(c.mode, &ev, c.mask, CTL_TIMEOUT_NONE, 0);
        log(k, "W returned");
    });
    world.settle();
    if (bits_arrive_later) {
        EXPECT_TRUE(trace.empty()) << "returned with no masked bit set";
        // Only the masked part is added, so the set is c.before again when W wakes: 0b1000 plus
        // 0b0010 gives 0b1010. Both variants can therefore share the same expected values.
        spawn(k, 10, "S", [&] { k.ctl_events_set_clear(&ev, c.before & c.mask, 0); });
        world.settle();
    }
    EXPECT_EQ(trace, Trace{"0 W returned"});
    // The result is the whole set as it was before clearing, unmasked bits included: 0b1010, not
    // 0b0010.
    EXPECT_EQ(got, c.before);
    EXPECT_EQ(ev, c.after);
}

// Combining the five cases with both arrival orders gives ten tests. The 0b1010 rows hold just one
// of the two masked bits, which shows that any one is enough, and the 0x80000001 row covers the
// top bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventWait,
    ::testing::Combine(::testing::Values(WaitCase{kAuto, 0b1010, 0b0011, 0b1000},
                                         WaitCase{kAuto, 0b1011, 0b0011, 0b1000},
                                         WaitCase{kAuto, 0xF0, 0xFF, 0x00},
                                         WaitCase{kAuto, 0x80000001u, 0x80000000u, 0x00000001},
                                         WaitCase{kAny, 0b1010, 0b0011, 0b1010}),
                       ::testing::Bool()));

TEST_F(Kernel, SetClearSetsThenClears) {
    struct {
        // The result is (old | set) & ~clear. In the first row 0b1100 | 0b0001 is 0b1101, and
        // clearing 0b1000 leaves 0b0101.
        CTL_EVENT_SET_t old, set, clear, result;
    } const cases[] = {
        {0b1100, 0b0001, 0b1000, 0b0101},
        {0b0000, 0b0110, 0b0010, 0b0100}, // a bit both set and cleared ends clear
        {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0},
    };
    HostCtl& k = mcu();
    for (const auto& c : cases) {
        // The call writes through its pointer, so it gets a copy; the row stays intact for the
        // failure message.
        CTL_EVENT_SET_t s = c.old;
        k.ctl_events_set_clear(&s, c.set, c.clear);
        EXPECT_EQ(s, c.result) << std::hex << c.old << " +" << c.set << " -" << c.clear;
    }
}

struct SharedBitCase {
    CTL_EVENT_WAIT_t mode;
    Trace trace;
    // The value of the event set once both posts have been handled.
    CTL_EVENT_SET_t left;
};

class SharedBit : public ::testing::TestWithParam<SharedBitCase>, public Rig {};

TEST_P(SharedBit, AutoClearHandsTheBitToTheHighestWaiterOnly) {
    const SharedBitCase& c = GetParam();
    HostCtl& k = mcu();
    spawn(k, 10, "L", [&] {
        log(k, "L got " + std::to_string(k.ctl_events_wait(c.mode, &ev, 1, CTL_TIMEOUT_NONE, 0)));
    });
    spawn(k, 20, "H", [&] {
        log(k, "H got " + std::to_string(k.ctl_events_wait(c.mode, &ev, 1, CTL_TIMEOUT_NONE, 0)));
    });
    world.settle();
    spawn(k, 5, "S", [&] {
        // Bit 4 is in neither mask. It shows that a waiter is handed the whole set, 5, and that
        // auto-clear leaves the bit behind.
        k.ctl_events_set_clear(&ev, 1 | 4, 0);
        log(k, "S sets again");
        // With auto-clear H has taken bit 1 and L is still waiting, so this post makes the set 5
        // again and L gets it, leaving 4. Without auto-clear both waiters returned at the first
        // post, and this one wakes nobody.
        k.ctl_events_set_clear(&ev, 1, 0);
        log(k, "S ends");
    });
    world.settle();
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(ev, c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SharedBit,
    ::testing::Values(
        SharedBitCase{kAuto, {"0 H got 5", "0 S sets again", "0 L got 5", "0 S ends"}, 4},
        SharedBitCase{kAny, {"0 H got 5", "0 L got 5", "0 S sets again", "0 S ends"}, 5}));

// An auto-clear wake-up takes the bits it finds when the woken task runs: a
// line end posted again before a one-line-per-wake consumer resumes is
// consumed by the same wake-up, so its next wait blocks (the module then
// takes the second line at its time-out). A waiter that keeps its bits sees
// the second post at once.
struct ResumeCase {
    CTL_EVENT_WAIT_t mode;
    Trace trace;
    CTL_EVENT_SET_t left;
};

class ClearAtResume : public ::testing::TestWithParam<ResumeCase>, public Rig {};

TEST_P(ClearAtResume, BitsSetBeforeTheWokenTaskRunsGoToThatWakeUp) {
    const ResumeCase& c = GetParam();
    // The second wait has a time-out, so this MCU needs a running tick.
    HostCtl& k = ticking();
    spawn(k, 10, "W", [&] {
        log(k,
            "W got " + std::to_string(k.ctl_events_wait(c.mode, &ev, 1 | 2, CTL_TIMEOUT_NONE, 0)));
        // With auto-clear the first wake-up took bits 1 and 2 together, so this wait finds only 4
        // and returns 0 at tick 100. Without it the set still holds 7 and the wait returns at
        // once.
        const unsigned again = k.ctl_events_wait(c.mode, &ev, 1 | 2, CTL_TIMEOUT_DELAY, 100);
        log(k, "W then " + std::to_string(again));
    });
    world.settle();
    // S at 30 stays ahead of W at 10, so both posts are made before W gets to run again.
    spawn(k, 30, "S", [&] {
        k.ctl_events_set_clear(&ev, 1, 0);
        k.ctl_events_set_clear(&ev, 2 | 4, 0);
        log(k, "S ends");
    });
    // Running to 200 ms goes well past the 100-tick time-out, so the second wait has ended in both
    // modes.
    world.run_for(200 * kMillisecond);
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(ev, c.left);
}

// The auto-clear waiter reports 7, the set as it stands when it resumes. The other reports 1, the
// set as it stood at the post that woke it, and sees 7 only on its second wait.
INSTANTIATE_TEST_SUITE_P(
    Modes, ClearAtResume,
    ::testing::Values(ResumeCase{kAuto, {"0 S ends", "0 W got 7", "100 W then 0"}, 4},
                      ResumeCase{kAny, {"0 S ends", "0 W got 1", "0 W then 7"}, 7}));

// ---------------------------------------------------------------- time-outs

struct TimeoutCase {
    const char* name;
    std::uint64_t start; // kernel time at reset
    CTL_TIME_t ticks;    // the wait's delay
    int bits_after_ms;   // when another task sets the bit; -1: never
    // What the wait returns: 0 for a time-out, otherwise the whole set, such as 9 for bits 1 and
    // 8.
    unsigned returned;
    CTL_TIME_t returns_at; // kernel time
};

class EventTimeout : public ::testing::TestWithParam<TimeoutCase>, public Rig {};

TEST_P(EventTimeout, ReturnsZeroWhenTheDelayRunsOutAndOnlyThen) {
    const TimeoutCase& c = GetParam();
    HostCtl& k = ticking("mcu", CtlConfig{.start_time = c.start});
    // Starting from all ones keeps a wait that never returned from looking like a time-out, which
    // gives 0.
    unsigned got = ~0u;
    spawn(k, 20, "W", [&] {
        got = k.ctl_events_wait(kAuto, &ev, 1, CTL_TIMEOUT_DELAY, c.ticks);
        log(k, "returned");
        wait(k, ev2, 1); // nothing sets it: a left-over deadline must not end this wait
        log(k, "woken for nothing");
    });
    if (c.bits_after_ms >= 0)
        spawn(k, 10, "S", [&] {
            // The delay is in ticks, which are milliseconds in this configuration. S starts at
            // time 0, so a value of 4 sets the bit one tick before the deadline at 5.
            sleep(k, static_cast<CTL_TIME_t>(c.bits_after_ms));
            k.ctl_events_set_clear(&ev, 1 | 8, 0);
        });
    // The run lasts far longer than the longest delay of 5 ticks, so a deadline left over from the
    // first wait would have time to end the second one.
    world.run_for(50 * kMillisecond);
    // Comparing the whole trace also proves that the second wait did not end, since that would add
    // a line.
    EXPECT_EQ(trace, Trace{std::to_string(c.returns_at) + " returned"});
    EXPECT_EQ(got, c.returned);
}

// In the wrap case the deadline is 0xFFFFFFFE + 5, which is 3 in 32 bits, so the expected time is
// smaller than the start.
INSTANTIATE_TEST_SUITE_P(Cases, EventTimeout,
                         ::testing::Values(TimeoutCase{"RunsOut", 0, 5, -1, 0, 5},
                                           TimeoutCase{"BitsComeFirst", 0, 5, 2, 9, 2},
                                           TimeoutCase{"BitsAtTheLastTick", 0, 5, 4, 9, 4},
                                           TimeoutCase{"ZeroDelayPolls", 0, 0, -1, 0, 0},
                                           TimeoutCase{"RunsOutAcrossTheWrap", 0xFFFFFFFEu, 5, -1,
                                                       0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pause_ms: ticks = ms / ms_per_tick, deadline = now + ticks, less one unless
// that sum is zero. Expected times worked by hand from that rule.
struct PauseCase {
    const char* name;
    std::uint32_t kernel_ms_per_tick; // and a tick period of as many ms
    std::uint64_t start;
    std::uint16_t ms_per_tick; // the firmware's, 0 until its Ticker sets it
    std::uint16_t ms;
    CTL_TIME_t wakes_at;
    // The value is a count of milliseconds; the test multiplies it by kMillisecond before
    // comparing it with the world's clock.
    sim::Nanos world_ms; // virtual time the pause took
};

class PauseMs : public ::testing::TestWithParam<PauseCase>, public Rig {};

TEST_P(PauseMs, WakesAtTheDocumentedTick) {
    const PauseCase& c = GetParam();
    HostCtl& k = ticking("mcu", CtlConfig{.ms_per_tick = c.kernel_ms_per_tick,
                                          .tick_period = c.kernel_ms_per_tick * kMillisecond,
                                          .start_time = c.start});
    sim::Nanos woke = 0;
    spawn(k, 10, "P", [&] {
        velk::Pause_ms(k, c.ms_per_tick, c.ms);
        // The world's clock is recorded beside the kernel's because the kernel time alone can
        // mislead: in SumWrapsToZero it reads 0 after a pause of 10 ms.
        woke = world.now();
        log(k, "woke");
    });
    // The longest pause takes 65534 ms, so 70 seconds covers every case.
    world.run_for(70 * sim::kSecond);
    EXPECT_EQ(trace, Trace{std::to_string(c.wakes_at) + " woke"});
    EXPECT_EQ(woke, c.world_ms * kMillisecond);
}

// At 1 ms a tick, 0xFFFFFFF6 + 10 wraps to 0 and is kept, a full 10 ms, while 0xFFFFFFFE + 5 wraps
// to 3 and becomes 2, which is 4 ms. At 10 ms a tick the clock moves in tens: 100 ms is 10 ticks,
// deadline 9, first reached when the clock shows 10. From 20, the deadline 29 is reached at 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, PauseMs,
    ::testing::Values(PauseCase{"TenMs", 1, 0, 1, 10, 9, 9},
                      PauseCase{"TwoMsIsTheNextTick", 1, 0, 1, 2, 1, 1},
                      PauseCase{"OneMsReturnsAtOnce", 1, 100, 1, 1, 100, 0},
                      PauseCase{"ZeroMsReturnsAtOnce", 1, 100, 1, 0, 100, 0},
                      PauseCase{"ZeroSumIsNotLessOne", 1, 0, 1, 0, 0, 0},
                      PauseCase{"TickerNotYetSet", 1, 100, 0, 500, 100, 0},
                      PauseCase{"Longest", 1, 0, 1, 65535, 65534, 65534},
                      PauseCase{"SumWrapsToZero", 1, 0xFFFFFFF6u, 1, 10, 0, 10},
                      PauseCase{"AcrossTheWrap", 1, 0xFFFFFFFEu, 1, 5, 2, 4},
                      PauseCase{"TenByTen100Ms", 10, 0, 10, 100, 10, 10},
                      PauseCase{"TenByTen25Ms", 10, 0, 10, 25, 10, 10},
                      PauseCase{"TenByTen10MsReturnsAtOnce", 10, 0, 10, 10, 0, 0},
                      PauseCase{"TenByTenLater", 10, 20, 10, 100, 30, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Kernel, TenMsByTenTickCountsMillisecondsAtAHundredTicksASecond) {
    HostCtl& fast = ticking("fast");
    HostCtl& slow = ticking("slow", CtlConfig{.ms_per_tick = 10, .tick_period = 10 * kMillisecond});
    EXPECT_EQ(fast.ctl_get_ticks_per_second(), 1000u);
    EXPECT_EQ(slow.ctl_get_ticks_per_second(), 100u);
    spawn(slow, 10, "P", [&] {
        // Worked out from the tick rate: 1000 / 100 gives 10 ms per tick.
        const auto ms_per_tick = static_cast<std::uint16_t>(1000 / slow.ctl_get_ticks_per_second());
        for (int i = 0; i < 3; ++i) {
            // 20 ms is 2 ticks, so from 0 the deadline is 0 + 2 - 1 = 1 and the first tick, which
            // moves the clock to 10, already passes it. Each 20 ms pause therefore lasts one 10 ms
            // tick.
            velk::Pause_ms(slow, ms_per_tick, 20);
            log(slow, "P");
        }
    });
    world.run_for(35 * kMillisecond);
    // By 35 ms the slow MCU has ticked at 10, 20 and 30, so its clock stands at 30 and not at 35.
    EXPECT_EQ(slow.ctl_get_current_time(), 30u);
    EXPECT_EQ(fast.ctl_get_current_time(), 35u);
    EXPECT_EQ(trace, (Trace{"10 P", "20 P", "30 P"}));
}

struct DeadlineCase {
    const char* name;
    std::uint64_t start;
    // An absolute kernel time, not a delay; it may be numerically below start and still lie ahead.
    CTL_TIME_t when;
    int world_ms; // -1: still asleep a second later
};

class TimeoutWait : public ::testing::TestWithParam<DeadlineCase>, public Rig {};

TEST_P(TimeoutWait, DeadlinesCompareBySignedDifference) {
    const DeadlineCase& c = GetParam();
    HostCtl& k = ticking("mcu", CtlConfig{.start_time = c.start});
    // A separate flag is needed because 0 is also a valid wake-up time, for deadlines that are
    // already past.
    bool woke = false;
    sim::Nanos woke_at = 0;
    spawn(k, 10, "T", [&] {
        k.ctl_timeout_wait(c.when);
        woke = true;
        woke_at = world.now();
        log(k, "woke");
    });
    world.run_for(sim::kSecond);
    if (c.world_ms < 0) {
        EXPECT_FALSE(woke);
        return;
    }
    ASSERT_TRUE(woke);
    EXPECT_EQ(woke_at, static_cast<sim::Nanos>(c.world_ms) * kMillisecond);
    // The cast folds the sum to the kernel's clock: 0xFFFFFFF0 + 32 is 0x100000010, which becomes
    // 0x10, logged as 16.
    const auto now_then = static_cast<CTL_TIME_t>(c.start + static_cast<std::uint64_t>(c.world_ms));
    EXPECT_EQ(trace, Trace{std::to_string(now_then) + " woke"});
}

// What counts is when - now, read as a signed 32-bit number. 0x10 - 0xFFFFFFF0 is +32, so the task
// sleeps 32 ticks; 0xFFFFFFFB - 5 is -10, so it returns at once. Half a round, 0x80000000, reads
// as negative and is past, while 0x7FFFFFFF is the farthest future.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeoutWait,
    ::testing::Values(DeadlineCase{"AcrossTheWrap", 0xFFFFFFF0u, 0x10, 32},
                      DeadlineCase{"LastBeforeTheWrap", 0xFFFFFFF0u, 0xFFFFFFFFu, 15},
                      DeadlineCase{"Now", 0xFFFFFFF0u, 0xFFFFFFF0u, 0},
                      DeadlineCase{"JustPast", 0xFFFFFFF0u, 0xFFFFFFEFu, 0},
                      DeadlineCase{"PastAcrossTheWrap", 0x5, 0xFFFFFFFBu, 0},
                      DeadlineCase{"HalfRoundAheadIsPast", 0xFFFFFFF0u, 0x7FFFFFF0u, 0},
                      DeadlineCase{"JustUnderHalfRoundIsFuture", 0xFFFFFFF0u, 0x7FFFFFEFu, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Kernel, ClockWrapsAtTwoToTheThirtyTwo) {
    HostCtl& k = ticking("mcu", CtlConfig{.start_time = 0xFFFFFFFEu});
    spawn(k, 10, "T", [&] {
        for (int i = 0; i < 4; ++i) {
            log(k, "T");
            // The sleep that starts at 0xFFFFFFFF has to end at 0, so a plain greater-than
            // comparison of times would not do.
            sleep(k, 1);
        }
    });
    world.run_for(10 * kMillisecond);
    EXPECT_EQ(trace, (Trace{"4294967294 T", "4294967295 T", "0 T", "1 T"}));
}

// ---------------------------------------------------------------- mutexes

TEST_F(Kernel, OwnerLocksTwiceAndMustUnlockTwiceBeforeAWaiterGetsIt) {
    HostCtl& k = mcu();
    k.ctl_mutex_init(&m1);
    spawn(k, 10, "O", [&] {
        k.ctl_mutex_lock(&m1);
        // Locking a mutex the task already owns does not block; it adds to the count that the
        // unlocks must bring back down.
        k.ctl_mutex_lock(&m1);
        log(k, "O holds twice");
        // W at 20 preempts O straight away, finds m1 taken and blocks, which hands control back to
        // O with the lock still held twice.
        spawn(k, 20, "W", [&] {
            log(k, "W locks");
            k.ctl_mutex_lock(&m1);
            log(k, "W got it");
            k.ctl_mutex_unlock(&m1);
        });
        log(k, "O unlocks once");
        // This only lowers the count from 2 to 1. W stays blocked, so the next line in the trace
        // is O's.
        k.ctl_mutex_unlock(&m1);
        log(k, "O unlocks again");
        // The count reaches 0 and the mutex passes to W, which outranks O and runs to its end
        // before this call returns.
        k.ctl_mutex_unlock(&m1);
        log(k, "O done");
    });
    world.settle();
    EXPECT_EQ(trace, (Trace{"0 O holds twice", "0 W locks", "0 O unlocks once", "0 O unlocks again",
                            "0 W got it", "0 O done"}));
    EXPECT_EQ(m1.owner, nullptr);
    EXPECT_EQ(m1.lock_count, 0);
}

// Gives the priority the running task has at this moment, a lent one included. Call it only from a
// running task: current() is null when nothing runs.
std::string prio(HostCtl& k) { return std::to_string(k.current()->priority); }

TEST_F(Kernel, WaiterLendsItsPriorityToTheOwnerUntilItUnlocks) {
    HostCtl& k = mcu();
    spawn(k, 30, "H", [&] {
        wait(k, ev, 1);
        log(k, "H locks");
        k.ctl_mutex_lock(&m1);
        log(k, "H got it");
        k.ctl_mutex_unlock(&m1);
    });
    spawn(k, 20, "M", [&] {
        wait(k, ev, 2);
        log(k, "M runs");
    });
    world.settle();
    spawn(k, 10, "L", [&] {
        k.ctl_mutex_lock(&m1);
        log(k, "L holds, wakes H and M");
        // H at 30 runs first, blocks on m1 and lends L its 30. That puts L ahead of M at 20, which
        // is ready but must wait; without the loan M would run while H is held up.
        k.ctl_events_set_clear(&ev, 1 | 2, 0);
        log(k, "L at " + prio(k));
        // Giving up the mutex ends the loan. H runs, then M, and L continues only after both, back
        // at 10.
        k.ctl_mutex_unlock(&m1);
        log(k, "L at " + prio(k));
    });
    world.settle();
    EXPECT_EQ(trace, (Trace{"0 L holds, wakes H and M", "0 H locks", "0 L at 30", "0 H got it",
                            "0 M runs", "0 L at 10"}));
}

TEST_F(Kernel, PriorityIsLentAlongAChainOfOwners) {
    HostCtl& k = mcu();
    spawn(k, 30, "H", [&] {
        wait(k, ev, 1);
        log(k, "H locks B");
        // In the trace m2 appears as B and m1 as A.
        k.ctl_mutex_lock(&m2);
        log(k, "H got B");
        k.ctl_mutex_unlock(&m2);
    });
    spawn(k, 25, "N", [&] {
        wait(k, ev, 2);
        log(k, "N runs");
    });
    spawn(k, 20, "M", [&] {
        wait(k, ev, 4);
        k.ctl_mutex_lock(&m2);
        log(k, "M holds B, locks A");
        k.ctl_mutex_lock(&m1);
        log(k, "M got A at " + prio(k));
        // H's loan hangs on m2, so releasing m1 must not end it. If M fell back to 20 here, N at
        // 25 would run before H got B, and the trace would differ.
        k.ctl_mutex_unlock(&m1);
        k.ctl_mutex_unlock(&m2);
        log(k, "M at " + prio(k));
    });
    world.settle();
    spawn(k, 10, "L", [&] {
        k.ctl_mutex_lock(&m1);
        log(k, "L holds A");
        // Bit 4 wakes M alone. M takes m2, blocks on m1 and lends L its 20.
        k.ctl_events_set_clear(&ev, 4, 0);
        log(k, "L at " + prio(k));
        // H blocks on m2, whose owner M is itself blocked on m1, so the 30 has to travel through M
        // to L. N is ready at 25 all the while and would run ahead of L if the loan stopped at M.
        k.ctl_events_set_clear(&ev, 1 | 2, 0);
        log(k, "L at " + prio(k));
        k.ctl_mutex_unlock(&m1);
        log(k, "L at " + prio(k));
    });
    world.settle();
    EXPECT_EQ(trace,
              (Trace{"0 L holds A", "0 M holds B, locks A", "0 L at 20", "0 H locks B", "0 L at 30",
                     "0 M got A at 30", "0 H got B", "0 N runs", "0 M at 20", "0 L at 10"}));
}

// ---------------------------------------------------------------- interrupts

TEST_F(Kernel, MaskedInterruptWaitsForUnmaskThenItsWakeupPreempts) {
    HostCtl& k = mcu();
    spawn(k, 20, "H", [&] {
        wait(k, ev, 1);
        log(k, "H woke");
    });
    world.settle();
    Handler isr = [&] {
        log(k, "isr");
        k.ctl_events_set_clear(&ev, 1, 0);
    };
    spawn(k, 10, "T", [&] {
        // The call returns the previous state, here 1 for enabled. The nested call below gets 0,
        // and each section restores what it was given.
        const int outer = k.ctl_global_interrupts_set(0);
        const int inner = k.ctl_global_interrupts_set(0);
        log(k, "masked " + std::to_string(outer) + " " + std::to_string(inner));
        raise(k, isr);
        log(k, "raised");
        // Restoring 0 leaves interrupts masked, so the end of the inner section does not let the
        // pending handler in.
        k.ctl_global_interrupts_set(inner);
        log(k, "inner section left");
        // Unmasking runs the held-back handler first and then H, which the handler woke; both
        // finish before this call returns.
        k.ctl_global_interrupts_set(outer);
        log(k, "unmasked");
    });
    world.settle();
    EXPECT_EQ(trace, (Trace{"0 masked 1 0", "0 raised", "0 inner section left", "0 isr", "0 H woke",
                            "0 unmasked"}));
}

// The ways into the handler: raised from a running task, called by the task as a plain function
// with its own enter and exit bracket, or raised by the world while no task is running.
enum class IsrSource { raised_by_task, bracket_inside_task, world_event };

struct IsrCase {
    const char* name;
    IsrSource source;
    Trace trace;
};

class IsrExit : public ::testing::TestWithParam<IsrCase>, public Rig {};

TEST_P(IsrExit, WokenHigherTaskRunsAfterTheHandlerExits) {
    const IsrCase& c = GetParam();
    HostCtl& k = ticking();
    spawn(k, 20, "H", [&] {
        wait(k, ev, 1);
        log(k, "H woke");
    });
    Handler isr = [&] {
        k.ctl_enter_isr();
        log(k, "isr sets");
        // Inside the bracket the wake-up only makes H ready. The switch is held back until
        // ctl_exit_isr, which is why the trace shows the handler leaving before H wakes.
        k.ctl_events_set_clear(&ev, 1, 0);
        log(k, "isr leaves");
        k.ctl_exit_isr();
    };
    if (c.source == IsrSource::world_event) {
        // T is not spawned for this source, so H is the only task and is asleep when the interrupt
        // arrives at 3 ms.
        at(3 * kMillisecond, [&] { raise(k, isr); });
    } else {
        spawn(k, 10, "T", [&] {
            log(k, "T");
            if (c.source == IsrSource::raised_by_task)
                raise(k, isr);
            else
                isr();
            log(k, "T after");
        });
    }
    world.run_for(5 * kMillisecond);
    EXPECT_EQ(trace, c.trace);
}

// The first two sources must give identical traces: entering through raise or through a direct
// call makes no difference to when H runs.
INSTANTIATE_TEST_SUITE_P(
    Sources, IsrExit,
    ::testing::Values(
        IsrCase{"RaisedByTask",
                IsrSource::raised_by_task,
                {"0 T", "0 isr sets", "0 isr leaves", "0 H woke", "0 T after"}},
        IsrCase{"BracketInsideTask",
                IsrSource::bracket_inside_task,
                {"0 T", "0 isr sets", "0 isr leaves", "0 H woke", "0 T after"}},
        IsrCase{"WorldEvent", IsrSource::world_event, {"3 isr sets", "3 isr leaves", "3 H woke"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct HandlerCall {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture and receive the MCU and
    // the Rig as arguments.
    void (*call)(HostCtl&, Rig&);
    bool blocks;
};

// The mutex lock is refused although m1 is free in this test: what counts is that the call could
// block, not that it would. A wait with a delay of 0 cannot block and is therefore the one entry
// allowed.
const HandlerCall kHandlerCalls[] = {
    {"EventsWait",
     [](HostCtl& k, Rig& r) { k.ctl_events_wait(kAuto, &r.ev, 1, CTL_TIMEOUT_NONE, 0); }, true},
    {"EventsWaitDelay",
     [](HostCtl& k, Rig& r) { k.ctl_events_wait(kAuto, &r.ev, 1, CTL_TIMEOUT_DELAY, 5); }, true},
    {"TimeoutWait", [](HostCtl& k, Rig&) { k.ctl_timeout_wait(k.ctl_get_current_time() + 5); },
     true},
    {"MutexLock", [](HostCtl& k, Rig& r) { k.ctl_mutex_lock(&r.m1); }, true},
    {"TaskReschedule", [](HostCtl& k, Rig&) { k.ctl_task_reschedule(); }, true},
    {"ZeroDelayPoll",
     [](HostCtl& k, Rig& r) { k.ctl_events_wait(kAuto, &r.ev, 1, CTL_TIMEOUT_DELAY, 0); }, false},
};

class HandlerBlocks : public ::testing::TestWithParam<std::tuple<HandlerCall, bool>>, public Rig {};

TEST_P(HandlerBlocks, StopsThatMcuOnlyAfterReportingTheError) {
    const auto [c, from_task] = GetParam();
    HostCtl& a = ticking("a");
    HostCtl& b = ticking("b");
    std::vector<int> codes;
    // The hook has no captures, so the vector reaches it through the context pointer.
    a.set_error_hook(
        [](void* ctx, int code) { static_cast<std::vector<int>*>(ctx)->push_back(code); }, &codes);
    // Both MCUs run the same ticking task. The handler runs on a alone, and b shows whether a halt
    // stays confined to one MCU.
    for (HostCtl* k : {&a, &b}) {
        const std::string name = k == &a ? "a" : "b";
        spawn(*k, 10, "tick", [this, k, name] {
            for (;;) {
                log(*k, name + " tick");
                sleep(*k, 1);
            }
        });
    }
    Handler isr = [&] {
        a.ctl_enter_isr();
        c.call(a, *this);
        a.ctl_exit_isr();
    };
    if (from_task) {
        // T wakes at tick 3 above the ticking task at 10, so the handler runs before a logs its
        // line for that tick. That is why a halted MCU ends at "2 a tick".
        spawn(a, 20, "T", [&] {
            sleep(a, 3);
            raise(a, isr);
            log(a, "a task after the interrupt");
        });
    } else {
        at(3 * kMillisecond, [&] { raise(a, isr); });
    }
    world.run_for(6 * kMillisecond);

    const Trace b_ticks{"0 b tick", "1 b tick", "2 b tick", "3 b tick",
                        "4 b tick", "5 b tick", "6 b tick"};
    EXPECT_EQ(lines_containing("b "), b_ticks);
    EXPECT_EQ(b.ctl_get_current_time(), 6u);
    EXPECT_FALSE(b.halted());
    if (c.blocks) {
        EXPECT_EQ(codes, std::vector<int>{CTL_ERROR_BLOCKING_IN_ISR});
        EXPECT_TRUE(a.halted());
        // An ASSERT leaves the test here on a null pointer, before the next line builds a string
        // from it.
        ASSERT_NE(a.halt_reason(), nullptr);
        EXPECT_NE(std::string(a.halt_reason()), "");
        EXPECT_EQ(lines_containing("a "), (Trace{"0 a tick", "1 a tick", "2 a tick"}));
    } else {
        EXPECT_TRUE(codes.empty());
        EXPECT_FALSE(a.halted());
        // When the call is allowed, a keeps ticking to 6. From a task there is one line more, T's
        // own, ahead of the tick at 3 because T has the higher priority.
        Trace a_lines{"0 a tick", "1 a tick", "2 a tick"};
        if (from_task) a_lines.push_back("3 a task after the interrupt");
        a_lines.insert(a_lines.end(), {"3 a tick", "4 a tick", "5 a tick", "6 a tick"});
        EXPECT_EQ(lines_containing("a "), a_lines);
    }
}

// Six calls, each from a task and from the world, give twelve tests with names such as
// MutexLockFromWorld.
INSTANTIATE_TEST_SUITE_P(Calls, HandlerBlocks,
                         ::testing::Combine(::testing::ValuesIn(kHandlerCalls), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "FromTask" : "FromWorld");
                         });

// ---------------------------------------------------------------- start-up and idling

TEST_F(Kernel, ResetFiberBecomesMainThenTheIdleTaskWithoutStoppingTime) {
    // No ticking MCU here: the boot code below starts the timer itself, as part of what is tested.
    HostCtl& k = mcu();
    CTL_TASK_t& main_task = record();
    int idle_passes = 0;
    int poll_passes = 0;
    boot(k, [&] {
        log(k, std::string("reset runs as ") + k.current()->name);
        // Turns the fiber that is already running into a task called main. At 255 it stays ahead
        // of the tasks it starts, so W does not run while start-up is still going on.
        k.ctl_task_init(&main_task, 255, "main");
        log(k, std::string("now ") + k.current()->name + " at " + prio(k));
        k.ctl_start_timer(&Ctl::ctl_increment_tick_from_isr);
        spawn(k, 10, "W", [&] {
            for (;;) {
                log(k, "W");
                sleep(k, 2);
            }
        });
        // A second loop that only yields, at the idle task's priority.
        spawn(k, 0, "poll", [&] {
            for (;;) {
                ++poll_passes;
                k.ctl_task_reschedule();
            }
        });
        log(k, "main lowers itself");
        // Dropping to 0 puts main below W at 10, so W runs before this call returns and its line
        // comes before "main idles".
        k.ctl_task_set_priority(&main_task, 0);
        log(k, "main idles");
        // The loop never blocks, so virtual time can go on only if the kernel recognises that the
        // ready tasks do nothing but yield. The limits at the end of the test check this.
        for (;;) {
            ++idle_passes;
            k.ctl_task_reschedule();
        }
    });
    world.run_for(6 * kMillisecond);
    // Between runs of the world no task is current, even though two loops are still ready.
    EXPECT_EQ(k.current(), nullptr);
    EXPECT_EQ(k.ctl_get_current_time(), 6u);
    EXPECT_EQ(trace, (Trace{"0 reset runs as reset", "0 now main at 255", "0 main lowers itself",
                            "0 W", "0 main idles", "2 W", "4 W", "6 W"}));
    EXPECT_EQ(main_task.base_priority, 0);
    // Each loop takes a turn or two per wake of W, never a spin.
    EXPECT_GT(idle_passes, 0);
    EXPECT_GT(poll_passes, 0);
    EXPECT_LE(idle_passes, 10);
    EXPECT_LE(poll_passes, 10);
}

// An idle loop that waits for interrupts takes no turn while tasks come and
// go and returns once after each interrupt; its turns are no progress that
// would give a yielding loop beside it more turns than it has alone.
struct WfiRun {
    int wfi_returns_quiet = 0; // over 20 ms of ticking task
    int wfi_returns = 0;       // after three interrupts
    int poll_passes = 0;
    std::uint64_t quiet_switches = 0; // over 10 ms with no interrupt
};

WfiRun run_wfi_world(bool with_wfi) {
    // Each run has its own Rig, so the two variants differ only in the idle task.
    Rig r;
    HostCtl& k = r.ticking();
    WfiRun out;
    r.spawn(k, 10, "W", [&] {
        for (;;) Rig::sleep(k, 1);
    });
    if (with_wfi)
        r.spawn(k, 0, "idle", [&] {
            for (;;) {
                k.wait_for_interrupt();
                ++out.wfi_returns;
            }
        });
    r.world.run_for(20 * kMillisecond);
    // Taken before any interrupt is raised. The expected 0 means that neither the timer's ticks
    // nor W's wake-ups make the wait return.
    out.wfi_returns_quiet = out.wfi_returns;
    r.spawn(k, 0, "poll", [&] {
        for (;;) {
            ++out.poll_passes;
            k.ctl_task_reschedule();
        }
    });
    // The handler wakes nobody, so a return from the wait can come only from the interrupt itself.
    Handler nothing = [] {};
    for (int i = 0; i < 3; ++i) {
        // Half a millisecond places the interrupt between two ticks.
        r.at(r.world.now() + kMillisecond / 2, [&] { Rig::raise(k, nothing); });
        r.world.run_for(kMillisecond);
    }
    const std::uint64_t before = k.switches();
    r.world.run_for(10 * kMillisecond);
    // Counts only the 10 ms after the last interrupt, when an idle task asleep in its wait should
    // cost no task switches.
    out.quiet_switches = k.switches() - before;
    return out;
}

TEST(KernelIdle, WaitForInterruptReturnsOnlyAfterAnInterruptAndIsNoProgress) {
    const WfiRun alone = run_wfi_world(false);
    const WfiRun beside = run_wfi_world(true);
    EXPECT_EQ(beside.wfi_returns_quiet, 0);
    EXPECT_EQ(beside.wfi_returns, 3);
    // Each interrupt gives the yielding loop a peer to go behind, never a turn more.
    EXPECT_LE(beside.poll_passes, alone.poll_passes);
    EXPECT_EQ(beside.quiet_switches, alone.quiet_switches);
    // Without this the comparison of passes above would also hold if the yielding loop had never
    // run.
    EXPECT_GT(alone.poll_passes, 0);
}

// With nobody else, or only lower tasks, ready.
class LoneYield : public ::testing::TestWithParam<bool>, public Rig {};

TEST_P(LoneYield, ReturnsAtOnce) {
    const bool lower_task_ready = GetParam();
    HostCtl& k = mcu();
    spawn(k, 10, "Y", [&] {
        log(k, "Y yields");
        // A yield gives way to tasks of its own priority only. Low at 5 stays ready and runs after
        // Y has ended.
        k.ctl_task_reschedule();
        log(k, "Y goes on");
    });
    if (lower_task_ready) spawn(k, 5, "Low", [&] { log(k, "Low runs"); });
    world.settle();
    Trace expected{"0 Y yields", "0 Y goes on"};
    if (lower_task_ready) expected.push_back("0 Low runs");
    EXPECT_EQ(trace, expected);
}

INSTANTIATE_TEST_SUITE_P(LowerTaskReady, LoneYield, ::testing::Bool());

TEST_F(Kernel, YieldGoesBehindEqualPrioritiesOnly) {
    HostCtl& k = mcu();
    spawn(k, 10, "Y", [&] {
        log(k, "Y yields");
        // P has the same priority and is ready, so it runs before Y continues; Low has to wait for
        // both.
        k.ctl_task_reschedule();
        log(k, "Y again");
    });
    spawn(k, 10, "P", [&] { log(k, "P runs"); });
    spawn(k, 5, "Low", [&] { log(k, "Low runs"); });
    world.settle();
    EXPECT_EQ(trace, (Trace{"0 Y yields", "0 P runs", "0 Y again", "0 Low runs"}));
}

// ---------------------------------------------------------------- determinism

// Two MCUs with unlike ticks, tasks on events, a contended mutex, interrupts
// from the world and from one MCU into the other, and an idle loop.
Trace run_busy_world(std::vector<std::uint64_t>& switches) {
    Rig r;
    HostCtl& a = r.ticking("a");
    // b is not ticking yet; its boot code below starts the timer.
    HostCtl& b = r.mcu("b", CtlConfig{.ms_per_tick = 10, .tick_period = 10 * kMillisecond});
    Handler a_isr = [&] {
        a.ctl_enter_isr();
        a.ctl_events_set_clear(&r.ev, 2, 0);
        a.ctl_exit_isr();
    };
    Handler b_isr = [&] {
        b.ctl_enter_isr();
        b.ctl_events_set_clear(&r.ev2, 1, 0);
        b.ctl_exit_isr();
    };
    r.spawn(a, 30, "producer", [&] {
        for (int n = 0;; ++n) {
            // 7 ticks less one, so each pause lasts 6 ms and the producer drifts against the
            // interrupts due at 7 ms.
            velk::Pause_ms(a, 1, 7);
            a.ctl_events_set_clear(&r.ev, 1, 0);
            // Every second pass, a task on a interrupts b, which ties the two schedules together.
            if (n % 2 == 0) Rig::raise(b, b_isr);
        }
    });
    r.spawn(a, 20, "consumer", [&] {
        for (;;) {
            // The result holds bit 1 from the producer, bit 2 from the interrupt, or both; it is 0
            // when 5 ticks pass with neither.
            const unsigned got = a.ctl_events_wait(kAuto, &r.ev, 3, CTL_TIMEOUT_DELAY, 5);
            r.log(a, "consumer " + std::to_string(got));
            a.ctl_mutex_lock(&r.m1);
            r.log(a, "consumer locked at " + std::to_string(a.current()->priority));
            a.ctl_mutex_unlock(&r.m1);
        }
    });
    r.spawn(a, 10, "worker", [&] {
        for (;;) {
            a.ctl_mutex_lock(&r.m1);
            // Sleeping with the mutex held gives the consumer time to run into it and lend its 20,
            // which the worker then logs as its own priority.
            Rig::sleep(a, 2);
            const int was = a.ctl_global_interrupts_set(0);
            Rig::raise(a, a_isr); // held back until the section ends
            r.log(a, "worker holds at " + std::to_string(a.current()->priority));
            a.ctl_global_interrupts_set(was);
            a.ctl_mutex_unlock(&r.m1);
            Rig::sleep(a, 1);
        }
    });
    r.boot(b, [&] {
        b.ctl_task_init(&r.record(), 255, "main");
        b.ctl_start_timer(&Ctl::ctl_increment_tick_from_isr);
        r.spawn(b, 10, "listener", [&] {
            for (;;) {
                const unsigned got = b.ctl_events_wait(kAuto, &r.ev2, 1, CTL_TIMEOUT_DELAY, 30);
                r.log(b, "listener " + std::to_string(got));
            }
        });
        b.ctl_task_set_priority(b.current(), 0);
        for (;;) b.ctl_task_reschedule();
    });
    r.at(
        7 * kMillisecond, [&] { Rig::raise(a, a_isr); }, 7 * kMillisecond);
    r.world.run_for(200 * kMillisecond);
    // The switch counts are returned too, because two schedules could differ without changing a
    // line of the trace.
    switches = {a.switches(), b.switches()};
    return r.trace;
}

// One settle of the world runs MCUs in the order they were added: an MCU a
// later one wakes runs in the same pass, an earlier one in the next; an MCU
// woken from another's task is never left asleep, even when it was removed
// from the world's list and added again.
TEST(WorldSettle, RunsWokenMcusInOrderAndNeverMissesOne) {
    Rig r;
    HostCtl& a = r.mcu("a");
    HostCtl& b = r.mcu("b");
    HostCtl& c = r.mcu("c");
    CTL_EVENT_SET_t a_ev = 0, b_ev = 0, c_ev = 0;
    auto waiter = [&r](HostCtl& k, CTL_EVENT_SET_t& ev, std::string name) {
        // name is copied because the parameter dies when waiter returns, long before the task
        // ends. k and ev refer to objects of the test itself.
        r.spawn(k, 10, "waiter", [&r, &k, &ev, name] {
            for (;;) {
                Rig::wait(k, ev, 1);
                r.log(k, name + " woke");
            }
        });
    };
    waiter(a, a_ev, "a");
    waiter(c, c_ev, "c");
    Handler wake_a = [&] { a.ctl_events_set_clear(&a_ev, 1, 0); };
    Handler wake_c = [&] { c.ctl_events_set_clear(&c_ev, 1, 0); };
    r.spawn(b, 10, "waker", [&] {
        for (;;) {
            Rig::wait(b, b_ev, 1);
            r.log(b, "b wakes a and c");
            // a is raised before c, yet c wakes first: c comes after b in the list and runs in the
            // same pass, while a has had its turn and waits for the next.
            Rig::raise(a, wake_a);
            Rig::raise(c, wake_c);
        }
    });
    // Lets all three tasks reach their waits before the first interrupt.
    r.world.settle();
    Handler wake_b = [&] { b.ctl_events_set_clear(&b_ev, 1, 0); };
    Rig::raise(b, wake_b);
    r.world.settle();
    EXPECT_EQ(r.trace, (Trace{"0 b wakes a and c", "0 c woke", "0 a woke"}));

    // b leaves the list and comes back last: c, a, b.
    r.world.remove_mcu(b);
    r.world.add_mcu(b, "b");
    r.trace.clear();
    Rig::raise(b, wake_b);
    r.world.settle();
    // With b now last, both a and c stand before it in the list. Both wait for the next pass and
    // run there in list order, a and then c.
    EXPECT_EQ(r.trace, (Trace{"0 b wakes a and c", "0 a woke", "0 c woke"}));
}

TEST(KernelDeterminism, SameWorldTwiceGivesTheSameTrace) {
    std::vector<std::uint64_t> switches1, switches2;
    const Trace first = run_busy_world(switches1);
    const Trace second = run_busy_world(switches2);
    // Two empty or very short traces would also be equal, so the run must first prove that it was
    // busy.
    EXPECT_GT(first.size(), 100u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(switches1, switches2);
}

} // namespace
