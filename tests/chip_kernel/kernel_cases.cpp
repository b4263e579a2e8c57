// The chip kernel on a real Cortex-M core (the emulated netduino2) against
// the tasking conventions the images rely on: the host kernel's cases that
// apply on a chip, each with the trace the host kernel gives. Real PendSV
// switches, SysTick time and NVIC interrupts; the results go out on USART2,
// one line a case and the count at the end.
#include <cstdint>
#include <cstring>

#include "cortex_m/core_regs.hpp"
#include "cortex_m/cpu.hpp"
#include "cortex_m/ctl_chip.hpp"
#include "cortex_m/startup.hpp"
#include "regs/stm32f2/usart.hpp"

// Declared as an array so that its bare name yields the address; main hands it to run_reset as the
// stack top.
extern "C" std::uint32_t __handler_stack_top[];

namespace {

using namespace board;
using board::chip::ChipCtl;

constexpr int kSlots = 6;
constexpr unsigned kStackWords = 384;
constexpr int kSoftIrq = 0;  // an interrupt no device of the board raises
constexpr int kSoftIrq2 = 1; // and a second one

// Polled output on USART2: the report must get out even from a halted MCU.
void put(const char* s) {
    auto& u = *reinterpret_cast<chip::stm32f2::UsartRegs*>(chip::stm32f2::kUsart2);
    // The whole register is assigned on each call, so put depends on no earlier CR1 setup and
    // leaves the receiver and the USART's interrupts off.
    u.CR1 = chip::stm32f2::usart::CR1_UE | chip::stm32f2::usart::CR1_TE;
    for (; *s != 0; ++s) {
        // A byte written before TXE is set would overwrite the one still waiting in DR.
        while ((u.SR & chip::stm32f2::usart::SR_TXE) == 0) {
        }
        u.DR = static_cast<std::uint8_t>(*s);
    }
}

// Fills the buffer from its end, since division yields the last digit first: 407 puts '7' at index
// 10, '0' at 9 and '4' at 8, and printing starts at 8. The do-while makes 0 print as "0"; twelve
// chars hold the ten digits of a 32-bit value and the terminator.
void put_number(unsigned n) {
    char digits[12];
    int i = 11;
    digits[i] = 0;
    do {
        digits[--i] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    put(digits + i);
}

struct Rig;
using Body = void (*)(Rig&, int arg);

// Everything one task of a case needs. The kernel gets pointers to the record, the stack and the
// slot itself, so a slot must stay in place and must not be spawned again until its task has
// ended.
struct Slot {
    CTL_TASK_t task{};
    unsigned stack[kStackWords]{};
    Rig* rig = nullptr;
    Body body = nullptr;
    int arg = 0;
};

// The state that the cases, their tasks and the interrupt handlers share. A case calls begin,
// spawns tasks that log tokens, lets them run with settle, and ends with expect, which compares
// what they left behind.
struct Rig {
    ChipCtl ctl{{.core_hz = chip::core_clock_hz(), .ms_per_tick = 1}};
    CTL_TASK_t main_task{};
    Slot slots[kSlots];
    char trace[256]{};
    unsigned trace_len = 0;
    CTL_EVENT_SET_t ev = 0;
    CTL_MUTEX_t m1{}, m2{};
    // Carries a result out of a task where the order of tokens is not enough, such as the bits a
    // wait returned.
    unsigned value = 0;
    unsigned passed = 0, failed = 0;
    int errors_reported = 0;

    // Tasks and handlers both append here, so the critical section lasts for the whole call and
    // keeps a token and its separator together. Text beyond 255 characters is dropped, which
    // leaves room for the terminator.
    void log(const char* token) {
        chip::cpu::Critical cs;
        if (trace_len != 0 && trace_len < sizeof trace - 1) trace[trace_len++] = ' ';
        for (; *token != 0 && trace_len < sizeof trace - 1; ++token) trace[trace_len++] = *token;
        trace[trace_len] = 0;
    }
    void log_number(unsigned n) {
        char digits[12];
        int i = 11;
        digits[i] = 0;
        do {
            digits[--i] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        log(digits + i);
    }

    static void entry(void* p) {
        auto* s = static_cast<Slot*>(p);
        s->body(*s->rig, s->arg);
    }
    // The slot is filled in before ctl_task_run because a task of higher priority than the caller
    // runs inside that call, possibly to its end, before spawn returns.
    CTL_TASK_t& spawn(int slot, std::uint8_t priority, Body body, int arg = 0) {
        Slot& s = slots[slot];
        s.rig = this;
        s.body = body;
        s.arg = arg;
        // The slot goes in as the task's argument; entry turns it back into the body and its rig.
        // When the body returns, entry returns too, and that ends the task.
        ctl.ctl_task_run(&s.task, priority, &Rig::entry, &s, "case", kStackWords, s.stack, 0);
        return s.task;
    }
    // Lets every ready task of the case run until it blocks or ends.
    void settle(CTL_TIME_t ticks = 3) { ctl.ctl_timeout_wait(ctl.ctl_get_current_time() + ticks); }
    // Starts on a fresh tick, so a count of ticks that follows is exact.
    CTL_TIME_t tick_start() {
        // The wait ends just as a tick arrives. Starting in the middle of one would make a later
        // difference of tick counts come out one off.
        ctl.ctl_timeout_wait(ctl.ctl_get_current_time() + 1);
        return ctl.ctl_get_current_time();
    }
    // The cases expect the result to be the whole event set at the wake-up, not only the masked
    // bits: with mask 3 and a set of 7 it is 7, and bit 4 stays set afterwards.
    unsigned wait(CTL_EVENT_SET_t mask) {
        return ctl.ctl_events_wait(CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &ev, mask,
                                   CTL_TIMEOUT_NONE, 0);
    }

    // Initialises the mutexes without regard to an owner, so no task of the previous case may
    // still hold or await one; the check for live tasks in expect reports such a leftover. The
    // pass and fail counts carry on.
    void begin() {
        trace_len = 0;
        trace[0] = 0;
        ev = 0;
        ctl.ctl_mutex_init(&m1);
        ctl.ctl_mutex_init(&m2);
        value = 0;
    }
    void expect(const char* name, bool ok, const char* want = nullptr) {
        // Every task of a case has ended by its end: none is left to wake later.
        bool all_ended = true;
        // A slot that has never been spawned is unused and one whose task returned is dead; any
        // other state means a task that could still wake during a later case, so the case fails
        // even with the right trace.
        for (auto& s : slots)
            if (s.task.state != TaskState::unused && s.task.state != TaskState::dead)
                all_ended = false;
        ok = ok && all_ended;
        // The conditional selects the counter itself, not a copy, so the increment lands in passed
        // or failed.
        ++(ok ? passed : failed);
        put(ok ? "ok   " : "FAIL ");
        put(name);
        if (!ok) {
            put(": trace \"");
            put(trace);
            put("\"");
            if (want != nullptr) {
                put(" want \"");
                put(want);
                put("\"");
            }
            if (!all_ended) put(" (a task of the case is still alive)");
        }
        put("\r\n");
    }
    void expect_trace(const char* name, const char* want) {
        expect(name, std::strcmp(trace, want) == 0, want);
    }
};

// ---------------------------------------------------------------- scheduling

void preempts_at_once(Rig& r) {
    // The main task runs these cases at priority 100, above the tasks they spawn, so tasks spawned
    // from here stay ready until settle blocks the main task. That is how both waiters are in
    // place before M starts.
    r.begin();
    r.spawn(0, 20, [](Rig& g, int) {
        g.log("Hwaits");
        g.wait(1);
        g.log("Hwoke");
    });
    r.spawn(1, 5, [](Rig& g, int) {
        g.log("Bwaits");
        g.wait(2);
        g.log("Bwoke");
    });
    r.settle();
    r.spawn(2, 10, [](Rig& g, int) {
        g.log("Msets");
        // One call readies both waiters. H at 20 outranks M at 10 and runs before the call
        // returns; B at 5 has to wait until M ends.
        g.ctl.ctl_events_set_clear(&g.ev, 1 | 2, 0);
        g.log("Mafter");
        g.spawn(3, 30, [](Rig& h, int) { h.log("Xruns"); });
        g.log("MstartedX");
        // Y is below B as well, so it comes last, after "Bwoke".
        g.spawn(4, 1, [](Rig& h, int) { h.log("Yruns"); });
        g.log("Mends");
    });
    r.settle();
    r.expect_trace("waking a higher task preempts at once, woken lower ones wait",
                   "Hwaits Bwaits Msets Hwoke Mafter Xruns MstartedX Mends Bwoke Yruns");
}

// A, B and C wait on bits 1, 2 and 4. D, of the same priority, sets 4, 2 and 1 in turn, so they
// become ready as C, B, A, yet D reaches "Dends" before any of them runs.
void equal_priorities(Rig& r) {
    r.begin();
    for (int i = 0; i < 3; ++i) {
        r.spawn(
            i, 10,
            [](Rig& g, int n) {
                const char name[] = {static_cast<char>('A' + n), 'w', 0};
                g.log(name);
                g.wait(1u << n);
                const char woke[] = {static_cast<char>('A' + n), 'o', 0};
                g.log(woke);
            },
            i);
    }
    r.spawn(3, 10, [](Rig& g, int) {
        g.log("Dwakes");
        g.ctl.ctl_events_set_clear(&g.ev, 4, 0);
        g.ctl.ctl_events_set_clear(&g.ev, 2, 0);
        g.ctl.ctl_events_set_clear(&g.ev, 1, 0);
        g.log("Dends");
    });
    r.settle();
    // Spawned last-first is still wake order: each became ready at its start.
    r.expect_trace("equal priorities run in wake order and never preempt each other",
                   "Aw Bw Cw Dwakes Dends Co Bo Ao");
}

void own_stack(Rig& r) {
    r.begin();
    r.spawn(0, 20, [](Rig& g, int) {
        // Being volatile, the variable must really exist in memory, so its address shows which
        // stack is in use. begin has set value to 0, so a task that never ran fails the case too.
        volatile int local = 0;
        const auto at = reinterpret_cast<std::uintptr_t>(&local);
        const auto lo = reinterpret_cast<std::uintptr_t>(g.slots[0].stack);
        g.value = at >= lo && at < lo + sizeof g.slots[0].stack;
    });
    r.settle();
    r.expect("a task runs on the stack array it is given", r.value == 1);
}

// A at 20 runs and returns before B at 10 starts. B then reuses slot 0, and since the new task
// outranks B it finishes inside spawn, which puts "A2runs" before "Bends".
void returns_and_reruns(Rig& r) {
    r.begin();
    r.spawn(0, 20, [](Rig& g, int) { g.log("Aends"); });
    r.spawn(1, 10, [](Rig& g, int) {
        g.log("Bruns");
        // Blocks B alone for one tick; the main task's five ticks outlast it, so B can finish
        // before the trace is checked.
        g.settle(1);
        g.log(g.slots[0].task.state == TaskState::dead ? "Adead" : "Aalive");
        g.spawn(0, 20, [](Rig& h, int) { h.log("A2runs"); });
        g.log("Bends");
    });
    r.settle(5);
    r.expect_trace("a task that returns ends and its record can run again",
                   "Aends Bruns Adead A2runs Bends");
}

void yield_behind_equals(Rig& r) {
    r.begin();
    r.spawn(0, 10, [](Rig& g, int) {
        g.log("A1");
        // Puts A behind B, which is ready at the same priority, but not behind L at 5; L gets the
        // CPU only when both have ended.
        g.ctl.ctl_task_reschedule();
        g.log("A2");
    });
    r.spawn(1, 10, [](Rig& g, int) {
        g.log("B1");
        g.ctl.ctl_task_reschedule();
        g.log("B2");
    });
    r.spawn(2, 5, [](Rig& g, int) { g.log("L"); });
    r.settle();
    r.expect_trace("a yield goes behind equal priorities only", "A1 B1 A2 B2 L");
}

// ---------------------------------------------------------------- event sets

struct WaitCase {
    const char* name;
    CTL_EVENT_WAIT_t mode;
    // The set at the wake-up (also the expected return value), the bits waited for, and the set
    // left over. 0b1011 and 0b0110 share only bit 1, so auto-clear leaves 0b1001, and the wait
    // succeeds although bit 2 of the mask is never set.
    CTL_EVENT_SET_t before, mask, after;
    bool arrive_later;
};
constexpr WaitCase kWaitCases[] = {
    {"auto-clear takes only the masked bits that were set",
     CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, 0b1011, 0b0110, 0b1001, false},
    {"auto-clear, bits arriving while waiting", CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, 0b1011,
     0b0110, 0b1001, true},
    {"a plain wait clears nothing", CTL_EVENT_WAIT_ANY_EVENTS, 0b1011, 0b0110, 0b1011, false},
    {"a plain wait, bits arriving while waiting", CTL_EVENT_WAIT_ANY_EVENTS, 0b1011, 0b0110, 0b1011,
     true},
};

void event_waits(Rig& r) {
    for (const WaitCase& c : kWaitCases) {
        r.begin();
        // For a late arrival the set starts without the masked bits, 0b1001 here, so the task
        // blocks; adding 0b0010 after the first settle completes 0b1011.
        r.ev = c.arrive_later ? c.before & ~c.mask : c.before;
        r.spawn(
            0, 20,
            [](Rig& g, int i) {
                // A body is a plain function pointer, so the lambda can capture nothing and gets
                // its case as an index into the table.
                const WaitCase& w = kWaitCases[i];
                g.value = g.ctl.ctl_events_wait(w.mode, &g.ev, w.mask, CTL_TIMEOUT_NONE, 0);
                g.log("returned");
            },
            static_cast<int>(&c - kWaitCases));
        r.settle();
        if (c.arrive_later) r.ctl.ctl_events_set_clear(&r.ev, c.before & c.mask, 0);
        r.settle();
        r.expect(c.name,
                 std::strcmp(r.trace, "returned") == 0 && r.value == c.before && r.ev == c.after);
    }
}

void auto_clear_to_highest(Rig& r) {
    r.begin();
    // L starts to wait after H, as H outranks it, and both want bit 1. H runs first and clears the
    // bit as it takes it, so L finds nothing and stays blocked.
    r.spawn(0, 10, [](Rig& g, int) {
        g.wait(1);
        g.log("L");
    });
    r.spawn(1, 20, [](Rig& g, int) {
        g.wait(1);
        g.log("H");
    });
    r.settle();
    r.ctl.ctl_events_set_clear(&r.ev, 1, 0);
    r.settle();
    // Recorded before the bit is set a second time, since after that both letters are in the trace
    // whichever way the first bit went.
    const bool only_high = std::strcmp(r.trace, "H") == 0 && r.ev == 0;
    r.ctl.ctl_events_set_clear(&r.ev, 1, 0); // releases the other for the next case
    r.settle();
    r.expect("auto-clear hands a shared bit to the highest waiter only",
             only_high && std::strcmp(r.trace, "H L") == 0);
}

// Bits set again before an auto-clear waiter runs go to that same wake-up,
// so its next wait blocks until its time-out.
void clear_at_resume(Rig& r) {
    r.begin();
    r.spawn(0, 10, [](Rig& g, int) {
        g.log_number(g.wait(1 | 2));
        g.log_number(g.ctl.ctl_events_wait(CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &g.ev, 1 | 2,
                                           CTL_TIMEOUT_DELAY, 5));
    });
    r.settle();
    r.spawn(1, 30, [](Rig& g, int) {
        g.ctl.ctl_events_set_clear(&g.ev, 1, 0);
        // The setter at 30 outranks the waiter at 10, so the waiter, ready since the first call,
        // cannot run in between. It wakes to 7, clears its masked 1 and 2 and leaves 4, which its
        // second wait does not ask for.
        g.ctl.ctl_events_set_clear(&g.ev, 2 | 4, 0);
        g.log("S");
    });
    r.settle(10);
    r.expect("an auto-clear wake-up takes the bits set before its task runs",
             std::strcmp(r.trace, "S 7 0") == 0 && r.ev == 4, "S 7 0");
}

void event_timeouts(Rig& r) {
    r.begin();
    r.spawn(0, 20, [](Rig& g, int) {
        const CTL_TIME_t start = g.tick_start();
        const unsigned got = g.ctl.ctl_events_wait(CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &g.ev,
                                                   1, CTL_TIMEOUT_DELAY, 5);
        // Expected as 0 for no event, then 5 elapsed ticks. The poll that follows must add nothing
        // to the count, hence the second 5.
        g.log_number(got);
        g.log_number(g.ctl.ctl_get_current_time() - start);
        // A poll never blocks.
        const unsigned polled =
            g.ctl.ctl_events_wait(CTL_EVENT_WAIT_ANY_EVENTS, &g.ev, 1, CTL_TIMEOUT_DELAY, 0);
        g.log_number(polled);
        g.log_number(g.ctl.ctl_get_current_time() - start);
    });
    // Covers the tick spent in tick_start and the five of the delay, with some to spare.
    r.settle(12);
    r.expect_trace("an event wait returns 0 when its delay runs out, and only then", "0 5 0 5");
}

void timeout_wait(Rig& r) {
    r.begin();
    r.spawn(0, 20, [](Rig& g, int) {
        const CTL_TIME_t start = g.tick_start();
        // The argument is an absolute time, not a duration. One tick ago has already passed, so 0
        // ticks go by; start + 3 then gives exactly 3.
        g.ctl.ctl_timeout_wait(start - 1); // in the past by signed difference
        g.log_number(g.ctl.ctl_get_current_time() - start);
        g.ctl.ctl_timeout_wait(start + 3);
        g.log_number(g.ctl.ctl_get_current_time() - start);
    });
    r.settle(8);
    r.expect_trace("deadlines compare by signed difference", "0 3");
}

// With every task blocked the core idles; a task of the lowest priority
// woken by the tick runs at that tick, not at the next switch.
void lowest_wakes_from_idle(Rig& r) {
    r.begin();
    r.spawn(0, 0, [](Rig& g, int) {
        const CTL_TIME_t start = g.tick_start();
        g.ctl.ctl_timeout_wait(start + 2);
        g.log_number(g.ctl.ctl_get_current_time() - start);
    });
    // The main task sleeps well past the three ticks the case needs, so its own wake-up cannot be
    // the switch that lets the task run; a wake-up held back until then would log more than 2.
    r.settle(8);
    r.expect_trace("a task of the lowest priority wakes from idle at its tick", "2");
}

void tick_rate(Rig& r) {
    r.begin();
    const auto& st = chip::systick();
    // SysTick counts from LOAD down through 0, so a period lasts LOAD + 1 cycles: at 120 MHz, LOAD
    // is 119999 for one millisecond.
    const bool rate = r.ctl.ctl_get_ticks_per_second() == 1000 &&
                      st.LOAD + 1 == chip::core_clock_hz() / 1000 &&
                      (st.CTRL & chip::kSysTickEnable) != 0;
    r.expect("SysTick ticks once a millisecond of the core clock", rate);
}

// ---------------------------------------------------------------- mutexes

void recursive_mutex(Rig& r) {
    r.begin();
    r.spawn(0, 10, [](Rig& g, int) {
        g.ctl.ctl_mutex_lock(&g.m1);
        g.ctl.ctl_mutex_lock(&g.m1);
        g.log("Oholds2");
        // W outranks O, so it starts inside spawn and blocks on m1 before O goes on to
        // "Ounlocks1".
        g.spawn(1, 20, [](Rig& h, int) {
            h.log("Wlocks");
            h.ctl.ctl_mutex_lock(&h.m1);
            h.log("Wgot");
            h.ctl.ctl_mutex_unlock(&h.m1);
        });
        g.log("Ounlocks1");
        g.ctl.ctl_mutex_unlock(&g.m1);
        g.log("Ounlocks2");
        // The first unlock only lowers the count from 2 to 1. This one releases the mutex, and W
        // takes it, unlocks it and ends before "Odone" is logged.
        g.ctl.ctl_mutex_unlock(&g.m1);
        g.log("Odone");
    });
    r.settle();
    r.expect("the owner locks twice and unlocks twice before a waiter gets the mutex",
             std::strcmp(r.trace, "Oholds2 Wlocks Ounlocks1 Ounlocks2 Wgot Odone") == 0 &&
                 r.m1.owner == nullptr && r.m1.lock_count == 0,
             "Oholds2 Wlocks Ounlocks1 Ounlocks2 Wgot Odone");
}

void priority_inheritance(Rig& r) {
    r.begin();
    r.spawn(0, 10, [](Rig& g, int) {
        g.ctl.ctl_mutex_lock(&g.m1);
        g.log("Lholds");
        g.spawn(1, 30, [](Rig& h, int) {
            h.log("Hlocks");
            h.ctl.ctl_mutex_lock(&h.m1);
            h.log("Hgot");
            h.ctl.ctl_mutex_unlock(&h.m1);
        });
        // M at 20 would normally pre-empt L at 10, but L runs at the 30 lent by H, so M stays
        // ready until H is done.
        g.spawn(2, 20, [](Rig& h, int) { h.log("Mruns"); });
        g.log_number(g.slots[0].task.priority);
        // L drops back to 10 here, so H and then M run before the call returns and the 10 is
        // logged.
        g.ctl.ctl_mutex_unlock(&g.m1);
        g.log_number(g.slots[0].task.priority);
    });
    r.settle();
    r.expect_trace("a waiter lends its priority to the owner until it unlocks",
                   "Lholds Hlocks 30 Hgot Mruns 10");
}

void inheritance_chain(Rig& r) {
    // In the trace, A is m1 and B is m2. M blocking on m1 raises L to 20; H blocking on m2 raises
    // M to 30 and, through m1, L to 30 as well.
    r.begin();
    r.spawn(0, 10, [](Rig& g, int) {
        g.ctl.ctl_mutex_lock(&g.m1);
        g.log("LholdsA");
        g.spawn(1, 20, [](Rig& h, int) {
            h.ctl.ctl_mutex_lock(&h.m2);
            h.log("MholdsB");
            h.ctl.ctl_mutex_lock(&h.m1);
            h.log("MgotA");
            // Still 30: M has m1 now, but it also holds m2, which H is waiting for. Only unlocking
            // m2 takes M back to 20.
            h.log_number(h.slots[1].task.priority);
            h.ctl.ctl_mutex_unlock(&h.m1);
            h.ctl.ctl_mutex_unlock(&h.m2);
            h.log_number(h.slots[1].task.priority);
        });
        g.log_number(g.slots[0].task.priority);
        g.spawn(2, 30, [](Rig& h, int) {
            h.log("HlocksB");
            h.ctl.ctl_mutex_lock(&h.m2);
            h.log("HgotB");
            h.ctl.ctl_mutex_unlock(&h.m2);
        });
        g.log_number(g.slots[0].task.priority);
        g.ctl.ctl_mutex_unlock(&g.m1);
        g.log_number(g.slots[0].task.priority);
    });
    r.settle();
    r.expect_trace("priority is lent along a chain of owners",
                   "LholdsA MholdsB 20 HlocksB 30 MgotA 30 HgotB 20 10");
}

// ---------------------------------------------------------------- interrupts

void soft_irq_handler(void* p) {
    auto& r = *static_cast<Rig*>(p);
    r.ctl.ctl_enter_isr();
    r.log("isr");
    // Readies the waiting task, but a task cannot run while a handler is active, so "isrleft"
    // comes before "Hwoke".
    r.ctl.ctl_events_set_clear(&r.ev, 1, 0);
    r.log("isrleft");
    r.ctl.ctl_exit_isr();
}

void raise_soft_irq() {
    // Each ISPR word covers 32 interrupts and zero bits have no effect, so a plain assignment
    // pends just this one; number 37 would be bit 5 of word 1.
    chip::nvic().ISPR[kSoftIrq / 32] = 1u << (kSoftIrq % 32);
    // Completes the write before the caller goes on. Otherwise the caller could log its next token
    // before the interrupt is taken.
    chip::cpu::barrier();
}

void masked_interrupt(Rig& r) {
    r.begin();
    r.ctl.attach_irq(kSoftIrq, &soft_irq_handler, &r);
    r.spawn(0, 30, [](Rig& g, int) {
        g.wait(1);
        g.log("Hwoke");
    });
    r.settle();
    r.spawn(1, 10, [](Rig& g, int) {
        // Returns the former state, 1 for enabled, which is logged and later restored. While
        // masked, the interrupt stays pending across log's own critical section, so "raised" comes
        // before "isr".
        const int was = g.ctl.ctl_global_interrupts_set(0);
        g.log_number(static_cast<unsigned>(was));
        raise_soft_irq();
        g.log("raised");
        g.ctl.ctl_global_interrupts_set(was);
        g.log("unmasked");
    });
    r.settle();
    r.expect_trace("a masked interrupt waits for the unmask, then its wake-up preempts",
                   "1 raised isr isrleft Hwoke unmasked");
}

// Uses the handler that masked_interrupt attached, so it has to run after that case. Here
// interrupts are enabled: the handler and then H run before raise_soft_irq returns to L.
void woken_after_handler(Rig& r) {
    r.begin();
    r.spawn(0, 30, [](Rig& g, int) {
        g.wait(1);
        g.log("Hwoke");
    });
    r.settle();
    r.spawn(1, 10, [](Rig& g, int) {
        raise_soft_irq();
        g.log("Lgoes");
    });
    r.settle();
    r.expect_trace("a woken higher task runs once the handler has returned",
                   "isr isrleft Hwoke Lgoes");
}

// A handler of a higher pre-emption priority runs inside one of a lower
// priority; handlers of one pre-emption priority run one after the other,
// the sub-priority only ordering those pending together. Either way the
// kernel's state stays whole: the waiter is woken by the first bit and, as it
// resumes only once both handlers have returned, takes both with that wake-up.
void outer_handler(void* p) {
    auto& r = *static_cast<Rig*>(p);
    r.ctl.ctl_enter_isr();
    r.log("Lin");
    // Pends the second interrupt from within the first. At a higher pre-emption priority it runs
    // by the barrier below, before "Lout"; at the same one it waits until this handler has
    // returned.
    chip::nvic().ISPR[kSoftIrq2 / 32] = 1u << (kSoftIrq2 % 32);
    chip::cpu::barrier();
    r.ctl.ctl_events_set_clear(&r.ev, 1, 0);
    r.log("Lout");
    r.ctl.ctl_exit_isr();
}

void inner_handler(void* p) {
    auto& r = *static_cast<Rig*>(p);
    r.ctl.ctl_enter_isr();
    r.log("H");
    r.ctl.ctl_events_set_clear(&r.ev, 2, 0);
    // When nested, this returns into outer_handler, not to a task, so the woken waiter must not be
    // switched in yet.
    r.ctl.ctl_exit_isr();
}

void nested_handlers(Rig& r) {
    struct Case {
        const char* name;
        // On a Cortex-M the lower number is the more urgent: 5 interrupts a handler at 6, while 6
        // with sub-priority 1 does not.
        std::uint8_t outer, inner;
        const char* want;
    };
    const Case cases[] = {
        {"a handler of higher pre-emption priority nests inside a lower one",
         ChipCtl::priority(6, 0), ChipCtl::priority(5, 0), "Lin H Lout woke 3"},
        {"handlers of one pre-emption priority do not nest, whatever their sub-priority",
         ChipCtl::priority(6, 0), ChipCtl::priority(6, 1), "Lin Lout H woke 3"},
    };
    for (const Case& c : cases) {
        r.begin();
        r.ctl.set_irq_priority(kSoftIrq, c.outer);
        r.ctl.set_irq_priority(kSoftIrq2, c.inner);
        r.ctl.attach_irq(kSoftIrq, &outer_handler, &r);
        r.ctl.attach_irq(kSoftIrq2, &inner_handler, &r);
        r.spawn(0, 30, [](Rig& g, int) {
            // A result of 3 shows that one wake-up took both bits, whichever handler set its own
            // first.
            const unsigned got = g.wait(3);
            g.log("woke");
            g.log_number(got);
        });
        r.settle();
        r.spawn(1, 10, [](Rig&, int) { raise_soft_irq(); });
        r.settle();
        r.expect_trace(c.name, c.want);
        r.ctl.attach_irq(kSoftIrq2, nullptr, nullptr);
        // Back to the default level, so that neither the next round nor later cases inherit the
        // priorities of this one.
        r.ctl.set_irq_priority(kSoftIrq, ChipCtl::kIrqPriority);
        r.ctl.set_irq_priority(kSoftIrq2, ChipCtl::kIrqPriority);
    }
}

// ---------------------------------------------------------------- FPU

#if defined(__ARM_FP)
// The FPU registers as a task holds them: set from and read into 32 words.
void load_fpu(const std::uint32_t (&w)[32]) {
    asm volatile("vldmia %0, {s0-s31}" ::"r"(w) : "memory");
}
// The asm receives only the address of the array; the memory clobber tells the compiler that its
// contents have changed.
void store_fpu(std::uint32_t (&w)[32]) { asm volatile("vstmia %0, {s0-s31}" ::"r"(w) : "memory"); }

struct FpuTask {
    std::uint32_t pattern[32];
    std::uint32_t seen[32];
};
FpuTask fpu_tasks[3];

bool kept(const FpuTask& t) { return std::memcmp(t.pattern, t.seen, sizeof t.seen) == 0; }

void fill_patterns() {
    // Differs for each task and register, so a swapped or lost register shows up: task 1 expects
    // 0x3F800105 in s5. The index stays below 0x100, so the tasks' ranges do not overlap.
    for (unsigned n = 0; n < 3; ++n)
        for (unsigned i = 0; i < 32; ++i) fpu_tasks[n].pattern[i] = 0x3F800000u + n * 0x100u + i;
}

// Two equal tasks hand the CPU to each other with every FPU register loaded:
// each must find its own values after the other ran.
void fpu_across_yields(Rig& r) {
    r.begin();
    fill_patterns();
    for (int n = 0; n < 2; ++n) {
        r.spawn(
            n, 10,
            [](Rig& g, int k) {
                FpuTask& t = fpu_tasks[k];
                load_fpu(t.pattern);
                // Two yields let the other task load its own pattern over the registers before
                // this one reads them back.
                g.ctl.ctl_task_reschedule();
                g.ctl.ctl_task_reschedule();
                store_fpu(t.seen);
            },
            n);
    }
    r.settle();
    r.expect("a task keeps its FPU registers across switches to another FPU user",
             kept(fpu_tasks[0]) && kept(fpu_tasks[1]));
}

// A task spinning with the FPU loaded is pre-empted by a task an interrupt
// wakes, which loads every FPU register itself: the spinning task's
// registers, the caller-saved ones stacked lazily by the core, come back.
void fpu_across_preemption(Rig& r) {
    r.begin();
    fill_patterns();
    r.value = 0;
    r.spawn(0, 30, [](Rig& g, int) {
        g.wait(1);
        load_fpu(fpu_tasks[2].pattern);
        store_fpu(fpu_tasks[2].seen);
        g.value = 1;
    });
    r.settle();
    r.spawn(1, 10, [](Rig& g, int) {
        FpuTask& t = fpu_tasks[0];
        load_fpu(t.pattern);
        raise_soft_irq();
        // The flag is written by the other task, so it is read as volatile; otherwise the compiler
        // could read it once and spin forever.
        while (*static_cast<volatile unsigned*>(&g.value) == 0) {
        }
        store_fpu(t.seen);
    });
    r.settle();
    r.expect("a pre-empted task gets its FPU registers back from a task that used them all",
             kept(fpu_tasks[0]) && kept(fpu_tasks[2]));
}
#endif

// Last: the kernel stops the MCU after reporting the error.
void blocking_handler(void* p) {
    auto& r = *static_cast<Rig*>(p);
    r.ctl.ctl_enter_isr();
    // The mutex is free, as begin has just initialised it, so the error must come from the place
    // of the call and not from having to wait.
    r.ctl.ctl_mutex_lock(&r.m1);
    r.log("lockreturned"); // never: the MCU has stopped
    r.ctl.ctl_exit_isr();
}

// Runs inside the failing handler, before the MCU stops, so the totals must be printed here. An
// empty trace shows that the lock call had not returned.
void kernel_error(void* p, int code) {
    auto& r = *static_cast<Rig*>(p);
    r.expect("a blocking call in a handler reports the error, then stops the MCU",
             code == CTL_ERROR_BLOCKING_IN_ISR && r.trace_len == 0);
    put_number(r.passed);
    put(" passed, ");
    put_number(r.failed);
    put(" failed\r\n");
}

void handler_blocks(Rig& r) {
    r.begin();
    r.ctl.set_error_hook(&kernel_error, &r);
    r.ctl.attach_irq(kSoftIrq, &blocking_handler, &r);
    raise_soft_irq();
    // Not reached: the MCU stops in the handler.
    put("FAIL the MCU went on after a blocking call in a handler\r\n");
}

void run_cases(void* p) {
    auto& r = *static_cast<Rig*>(p);
    // Makes the running code a task at the top priority until the timer runs. It then drops to
    // 100, still above the 30 that case tasks reach at most, so they run only while it is blocked.
    r.ctl.ctl_task_init(&r.main_task, 255, "main");
    // Without the tick no time-out would end, and the first settle would block for good.
    r.ctl.ctl_start_timer(&Ctl::ctl_increment_tick_from_isr);
    r.ctl.ctl_task_set_priority(&r.main_task, 100);
    put("chip kernel cases\r\n");
    preempts_at_once(r);
    equal_priorities(r);
    own_stack(r);
    returns_and_reruns(r);
    yield_behind_equals(r);
    event_waits(r);
    auto_clear_to_highest(r);
    clear_at_resume(r);
    event_timeouts(r);
    timeout_wait(r);
    lowest_wakes_from_idle(r);
    tick_rate(r);
    recursive_mutex(r);
    priority_inheritance(r);
    inheritance_chain(r);
    masked_interrupt(r);
    woken_after_handler(r);
    nested_handlers(r);
#if defined(__ARM_FP)
    fpu_across_yields(r);
    fpu_across_preemption(r);
#endif
    handler_blocks(r);
}

// Static, because it holds the stacks of all slots, about 9 KB, and because the kernel and the
// handlers keep pointers into it.
Rig rig;

} // namespace

int main() { rig.ctl.run_reset(&run_cases, &rig, __handler_stack_top); }
