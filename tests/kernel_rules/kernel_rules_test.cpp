// The shared scheduling rules over two kinds of records: the host kernel's
// own (64-bit sequence numbers) and a chip-like one whose 32-bit sequence
// wraps, which no test in virtual time can reach by running: the order must
// survive the wrap.
#include <gtest/gtest.h>

#include <cstdint>

#include "board/ctl.hpp"
#include "board/ctl_rules.hpp"

namespace {

namespace rules = board::ctl_rules;

struct WrappingMutex;
struct WrappingTask {
    std::uint8_t priority = 0, base_priority = 0;
    board::TaskState state = board::TaskState::ready;
    std::uint32_t ready_seq = 0;
    WrappingMutex* wait_mutex = nullptr;
    WrappingTask* next = nullptr;
};
struct WrappingMutex {
    WrappingTask* owner = nullptr;
};

struct OrderCase {
    const char* name;
    std::uint8_t prio_a, prio_b;
    std::uint32_t seq_a, seq_b;
    bool a_first;
};
constexpr OrderCase kOrder[] = {
    {"higher priority first", 20, 10, 5, 1, true},
    {"lower priority last", 10, 20, 1, 5, false},
    {"equal priority, earlier ready first", 10, 10, 1, 2, true},
    {"equal priority, later ready last", 10, 10, 2, 1, false},
    {"earlier across the wrap", 10, 10, 0xFFFFFFFEu, 1, true},
    {"later across the wrap", 10, 10, 1, 0xFFFFFFFEu, false},
};

TEST(KernelRules, FirstOfOrdersByPriorityThenReadinessAcrossTheWrap) {
    for (const OrderCase& c : kOrder) {
        WrappingTask b{c.prio_b, c.prio_b, board::TaskState::ready, c.seq_b};
        WrappingTask a{c.prio_a, c.prio_a, board::TaskState::ready, c.seq_a, nullptr, &b};
        WrappingTask* first = rules::first_of(&a, [](const WrappingTask&) { return true; });
        EXPECT_EQ(first, c.a_first ? &a : &b) << c.name;
    }
}

TEST(KernelRules, FirstOfSkipsWhatIsNotEligible) {
    WrappingTask low{5, 5, board::TaskState::ready, 1};
    WrappingTask high{30, 30, board::TaskState::waiting_events, 0, nullptr, &low};
    auto ready = [](const WrappingTask& t) { return t.state == board::TaskState::ready; };
    EXPECT_EQ(rules::first_of(&high, ready), &low);
    low.state = board::TaskState::dead;
    EXPECT_EQ(rules::first_of(&high, ready), nullptr);
}

// L holds A; M holds B and waits on A; H waits on B: H's priority reaches L
// through M, and each falls back once its waiter has gone.
template <class Task, class Mutex>
void check_chain() {
    using board::TaskState;
    Task l{}, m{}, h{};
    l.priority = l.base_priority = 10;
    m.priority = m.base_priority = 20;
    h.priority = h.base_priority = 30;
    l.next = &m;
    m.next = &h;
    Mutex a{}, b{};
    a.owner = &l;
    b.owner = &m;
    m.state = TaskState::waiting_mutex;
    m.wait_mutex = &a;
    rules::recompute_priority(&l, &l);
    EXPECT_EQ(l.priority, 20);
    h.state = TaskState::waiting_mutex;
    h.wait_mutex = &b;
    rules::recompute_priority(&l, &m);
    EXPECT_EQ(m.priority, 30);
    EXPECT_EQ(l.priority, 30) << "lent onwards along the chain";
    // A is handed to M: M no longer waits, L falls back to its own.
    m.state = TaskState::ready;
    m.wait_mutex = nullptr;
    a.owner = &m;
    rules::recompute_priority(&l, &l);
    EXPECT_EQ(l.priority, 10);
    EXPECT_EQ(m.priority, 30);
    // B is handed to H.
    h.state = TaskState::ready;
    h.wait_mutex = nullptr;
    b.owner = &h;
    rules::recompute_priority(&l, &m);
    EXPECT_EQ(m.priority, 20);
}

TEST(KernelRules, PriorityIsLentAlongAChainAndGivenBackOnTheHostRecords) {
    check_chain<board::CTL_TASK_t, board::CTL_MUTEX_t>();
}

TEST(KernelRules, PriorityIsLentAlongAChainAndGivenBackOnWrappingRecords) {
    check_chain<WrappingTask, WrappingMutex>();
}

} // namespace
