// The event queue: one-off events and re-armable timers in one order, by
// time and then by when each was (last) scheduled, checked against a plain
// list that is searched for its earliest entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/event_queue.hpp"

namespace {

using sim::EventQueue;
using sim::Nanos;

// Handlers given the same vector append to it in the order they run, so one list shows the order
// across handlers; handler "t" with arg 3 adds "t3". The vector is held by pointer and must
// outlive the handler.
struct Log : sim::EventHandler {
    Log(std::vector<std::string>& o, std::string n) : out(&o), name(std::move(n)) {}
    std::vector<std::string>* out;
    std::string name;
    void on_event(std::uint64_t arg) override { out->push_back(name + std::to_string(arg)); }
};

struct Fired {
    std::vector<std::string> names;
    std::vector<Nanos> times;
};

// Drains the queue, pairing the last log line with the queue's time after each firing. This works
// only if every event logs exactly one line, since a silent one would repeat the line before it or
// read from an empty log.
Fired run_all(EventQueue& q, std::vector<std::string>& log) {
    Fired f;
    while (q.fire_next(~Nanos{0})) {
        f.names.push_back(log.back());
        f.times.push_back(q.now());
    }
    return f;
}

TEST(EventQueue, MovedTimerFiresOnceAtItsNewTimeAfterWhatWasAlreadyThere) {
    std::vector<std::string> log;
    Log a{log, "a"}, t{log, "t"};
    EventQueue q;
    sim::Timer timer;
    q.arm(timer, 500, t, 1);
    q.schedule_at(100, a, 1);
    q.arm(timer, 100, t, 2); // brought forward: after a1, which was there first
    q.schedule_at(100, a, 2);
    q.arm(timer, 100, t, 3); // the same time again goes behind a2
    // Three arms of one timer count as a single entry beside a1 and a2.
    EXPECT_EQ(q.pending(), 3u);
    const Fired f = run_all(q, log);
    EXPECT_EQ(f.names, (std::vector<std::string>{"a1", "a2", "t3"}));
    EXPECT_EQ(f.times, (std::vector<Nanos>{100, 100, 100}));
    EXPECT_FALSE(timer.armed());
}

TEST(EventQueue, TimerPushedLaterAndDisarmedAndForgotten) {
    std::vector<std::string> log;
    Log a{log, "a"}, t{log, "t"};
    EventQueue q;
    sim::Timer later, gone, kept;
    q.arm(later, 10, t, 1);
    // Moving the timer replaces its entry at 10 rather than adding a second.
    q.arm(later, 300, t, 1);
    q.arm(gone, 20, t, 2);
    q.disarm(gone);
    // Armed for the other handler, so forgetting t must leave it in place.
    q.arm(kept, 50, a, 9);
    q.schedule_at(40, t, 7);
    // Drops both kinds of entry held for t: the armed timer at 300 and the one-off at 40. Only a9
    // is left to fire.
    q.forget(t);
    EXPECT_FALSE(later.armed());
    EXPECT_TRUE(kept.armed());
    EXPECT_EQ(q.armed_for(kept), 50u);
    const Fired f = run_all(q, log);
    EXPECT_EQ(f.names, (std::vector<std::string>{"a9"}));
}

// Random schedules, moves, disarms and firings agree with a list searched
// for its earliest (time, order) entry on every event.
TEST(EventQueue, AgreesWithASearchedListOverRandomOperations) {
    struct Ref {
        Nanos when;
        // Taken from a counter at each schedule or arm, so it is unique and settles ties in time.
        std::uint64_t order;
        std::uint64_t id;
    };
    std::mt19937 rng(20);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> log;
        Log h{log, "e"};
        EventQueue q;
        std::vector<sim::Timer> timers(8);
        std::vector<Ref> ref;
        // One-off ids start at 100, clear of the timer indices 0 to 7, so an id alone tells which
        // kind of entry it is and dropping a timer cannot remove a one-off.
        std::uint64_t order = 0, next_id = 100;
        auto drop_timer = [&](std::uint64_t id) {
            std::erase_if(ref, [&](const Ref& r) { return r.id == id; });
        };
        for (int step = 0; step < 2000; ++step) {
            const int op = static_cast<int>(rng() % 6);
            // From now to 49 later: the narrow range makes equal times common, and zero covers an
            // event due at once.
            const Nanos when = q.now() + rng() % 50;
            if (op <= 1) {
                q.schedule_at(when, h, next_id);
                ref.push_back({when, order++, next_id++});
            } else if (op <= 3) {
                const std::uint64_t t = rng() % timers.size();
                q.arm(timers[t], when, h, t);
                // The old entry goes before the new one is added, as both carry the same id. The
                // new order number puts a re-armed timer behind entries already set for that time.
                drop_timer(t);
                ref.push_back({when, order++, t});
            } else if (op == 4) {
                const std::uint64_t t = rng() % timers.size();
                q.disarm(timers[t]);
                drop_timer(t);
            } else if (!ref.empty()) {
                auto first = std::min_element(ref.begin(), ref.end(), [](auto& x, auto& y) {
                    // Of entries (30, 7) and (30, 4) the second wins; (29, 9) beats both.
                    return x.when != y.when ? x.when < y.when : x.order < y.order;
                });
                ASSERT_TRUE(q.fire_next(~Nanos{0}));
                ASSERT_EQ(log.back(), "e" + std::to_string(first->id));
                ASSERT_EQ(q.now(), first->when);
                ref.erase(first);
            }
            ASSERT_EQ(q.pending(), ref.size());
            for (std::uint64_t t = 0; t < timers.size(); ++t) {
                const bool in_ref =
                    std::any_of(ref.begin(), ref.end(), [&](const Ref& r) { return r.id == t; });
                ASSERT_EQ(timers[t].armed(), in_ref);
            }
        }
    }
}

// The same agreement when the events themselves schedule, move, disarm and
// forget: a timer re-armed or disarmed from its own event, other timers
// moved, and a second handler's events dropped while an event runs.
TEST(EventQueue, AgreesWithASearchedListWhenEventsChangeTheQueue) {
    struct Ref {
        Nanos when;
        std::uint64_t order;
        std::uint64_t id;
        bool other; // the second handler's
    };
    struct Hook : sim::EventHandler {
        std::function<void(std::uint64_t)> run;
        void on_event(std::uint64_t arg) override { run(arg); }
    };
    std::mt19937 rng(21);
    for (int round = 0; round < 20; ++round) {
        EventQueue q;
        Hook h, other;
        std::vector<sim::Timer> timers(8);
        std::vector<Ref> ref;
        // The initial value of fired matches no id in use.
        std::uint64_t order = 0, next_id = 100, fired = ~std::uint64_t{0};
        auto drop_timer = [&](std::uint64_t id) {
            std::erase_if(ref, [&](const Ref& r) { return !r.other && r.id == id; });
        };
        auto check_timers = [&] {
            ASSERT_EQ(q.pending(), ref.size());
            ASSERT_EQ(q.empty(), ref.empty());
            if (!ref.empty()) {
                const auto first = std::min_element(ref.begin(), ref.end(), [](auto& x, auto& y) {
                    return x.when != y.when ? x.when < y.when : x.order < y.order;
                });
                ASSERT_EQ(q.next_time(), first->when);
            }
            for (std::uint64_t t = 0; t < timers.size(); ++t) {
                const bool in_ref = std::any_of(
                    ref.begin(), ref.end(), [&](const Ref& r) { return !r.other && r.id == t; });
                ASSERT_EQ(timers[t].armed(), in_ref) << "timer " << t;
            }
        };
        // One change of the queue; `own` is the timer whose event runs, if any.
        auto change = [&](std::uint64_t own) {
            // A 6 matches no branch and leaves the queue as it is.
            const int op = static_cast<int>(rng() % 7);
            const Nanos when = q.now() + rng() % 50;
            // Inside a timer's own event, about half the picks are forced to that timer, so
            // re-arming and disarming the running timer come up often. One-off ids and the
            // all-ones value are not below 8, so they always give a random timer.
            const std::uint64_t t = own < timers.size() && rng() % 2 ? own : rng() % timers.size();
            if (op <= 1) {
                const bool to_other = op == 1;
                q.schedule_at(when, to_other ? other : h, next_id);
                ref.push_back({when, order++, next_id++, to_other});
            } else if (op <= 3) {
                q.arm(timers[t], when, h, t);
                drop_timer(t);
                ref.push_back({when, order++, t, false});
            } else if (op == 4) {
                q.disarm(timers[t]);
                drop_timer(t);
            } else if (op == 5) {
                // Timers are armed only for h, so this removes nothing but the second handler's
                // one-offs.
                q.forget(other);
                std::erase_if(ref, [](const Ref& r) { return r.other; });
            }
        };
        // Both handlers share this closure. It makes up to three changes while fire_next is still
        // running, then compares the queue with the list from inside the event.
        h.run = other.run = [&](std::uint64_t id) {
            fired = id;
            for (int k = static_cast<int>(rng() % 4); k > 0; --k) change(id);
            check_timers();
        };
        for (int step = 0; step < 2000; ++step) {
            if (rng() % 3 != 0 || ref.empty()) {
                change(~std::uint64_t{0});
            } else {
                auto first = std::min_element(ref.begin(), ref.end(), [](auto& x, auto& y) {
                    return x.when != y.when ? x.when < y.when : x.order < y.order;
                });
                // Copied because the erase below ends the iterator's validity, and the event may
                // change the list further.
                const Ref expected = *first;
                // Removed before firing, unlike in the test above: the event's own check already
                // expects the running entry to be gone from the count and its timer to be
                // disarmed, unless the event re-armed it.
                ref.erase(first);
                ASSERT_TRUE(q.fire_next(~Nanos{0}));
                ASSERT_EQ(fired, expected.id);
                ASSERT_EQ(q.now(), expected.when);
            }
            ASSERT_EQ(q.pending(), ref.size());
            check_timers();
        }
    }
}

} // namespace
