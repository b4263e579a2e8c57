// The kernel on a Cortex-M: every task runs on the stack array the image
// gives it, in thread mode on the process stack; interrupt handlers and the
// kernel's switch run on the main stack. PendSV, at the lowest priority,
// switches tasks, so a task woken by a handler runs once every handler has
// returned; SysTick counts kernel time. On the Cortex-M4F the switch keeps a
// task's FPU registers only if the task has used the FPU (lazy stacking).
//
// Scheduling is the host kernel's: the highest priority ready task runs, equal
// priorities in the order they became ready; auto-clearing event bits go to
// the highest waiter; a mutex owner inherits its waiters' priority.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"

namespace board::chip {

struct ChipCtlConfig {
    std::uint32_t core_hz = 120'000'000; // the clock SysTick counts
    std::uint32_t ms_per_tick = 1;       // kernel time added per tick
};

// Priorities as the grouping the kernel sets gives them: three bits of
// pre-emption priority over one bit of sub-priority, in the top four bits the
// STM32 parts implement. Every kernel operation runs with interrupts masked
// and the switch waits in PendSV, the lowest, until every handler has
// returned, so handlers of different pre-emption priorities may nest.
inline constexpr std::uint32_t kNvicPriorityGrouping = 4; // AIRCR.PRIGROUP: bits 7..5 pre-empt
constexpr std::uint8_t nvic_priority(unsigned preemption, unsigned sub) {
    return static_cast<std::uint8_t>((preemption & 7u) << 5 | (sub & 1u) << 4);
}

class ChipCtl : public Ctl {
  public:
    static constexpr int kMaxIrqs = 96;
    static constexpr std::uint32_t kPriorityGrouping = kNvicPriorityGrouping;
    static constexpr std::uint8_t priority(unsigned preemption, unsigned sub) {
        return nvic_priority(preemption, sub);
    }
    // SysTick's priority, and a handler's unless the board gives it one.
    static constexpr std::uint8_t kIrqPriority = nvic_priority(4, 0);

    explicit ChipCtl(const ChipCtlConfig& config);

    // Runs `entry` as the reset task on the stack it was called on, which
    // becomes that task's process stack; handlers get the main stack from
    // its top word, `handler_stack_top`. Never returns.
    [[noreturn]] void run_reset(CtlTaskEntry entry, void* param, std::uint32_t* handler_stack_top);

    // ---- the kernel operations the firmware calls ----
    void ctl_task_init(CTL_TASK_t* task, std::uint8_t priority, const char* name);
    void ctl_start_timer(TickFn tick);
    void ctl_increment_tick_from_isr();
    void ctl_task_run(CTL_TASK_t* task, std::uint8_t priority, CtlTaskEntry entry, void* param,
                      const char* name, unsigned stack_words, unsigned* stack, unsigned call_size);
    void ctl_task_set_priority(CTL_TASK_t* task, std::uint8_t priority);
    void ctl_task_reschedule();
    CTL_TIME_t ctl_get_current_time() const { return time_; }
    unsigned ctl_get_ticks_per_second() const { return 1000u / config_.ms_per_tick; }
    void ctl_timeout_wait(CTL_TIME_t when);
    void ctl_events_init(CTL_EVENT_SET_t* set, CTL_EVENT_SET_t value) { *set = value; }
    void ctl_events_set_clear(CTL_EVENT_SET_t* set, CTL_EVENT_SET_t set_bits,
                              CTL_EVENT_SET_t clear_bits);
    unsigned ctl_events_wait(CTL_EVENT_WAIT_t type, CTL_EVENT_SET_t* set, CTL_EVENT_SET_t mask,
                             CTL_TIMEOUT_t timeout, CTL_TIME_t ticks);
    void ctl_mutex_init(CTL_MUTEX_t* mutex) { *mutex = CTL_MUTEX_t{}; }
    void ctl_mutex_lock(CTL_MUTEX_t* mutex);
    void ctl_mutex_unlock(CTL_MUTEX_t* mutex);
    int ctl_global_interrupts_set(int enable);
    void ctl_enter_isr() { ++isr_nesting_; }
    void ctl_exit_isr() {
        if (isr_nesting_ > 0) --isr_nesting_;
    }
    // The idle loop's wait: the core sleeps until an interrupt.
    void wait_for_interrupt();
    void set_error_hook(ErrorHook hook, void* context) {
        error_hook_ = hook;
        error_context_ = context;
    }
    bool in_task() const;
    [[noreturn]] void halt(const char* reason);
    const char* halt_reason() const { return halt_reason_; }

    // ---- the chip side ----
    // Routes external interrupt `irq` to `handler` and enables it.
    void attach_irq(int irq, IrqHandler handler, void* context);
    // The board's priority for interrupt `irq`, taken when it is attached.
    void set_irq_priority(int irq, std::uint8_t priority);
    // The kernel of this chip: the exception handlers reach it here.
    static ChipCtl& running() { return *running_; }
    // Exception bodies.
    void dispatch_irq(int irq);
    void on_systick() { (this->*tick_)(); }
    std::uint32_t* switch_context(std::uint32_t* saved_sp);
    [[noreturn]] void task_ended();
    std::uint32_t context_switches() const { return switches_; }

  private:
    struct IrqSlot {
        IrqHandler handler = nullptr;
        void* context = nullptr;
    };

    void add_task(CTL_TASK_t* task);
    void unlink(CTL_TASK_t* task);
    void make_ready(CTL_TASK_t* task);
    CTL_TASK_t* pick() const;
    void maybe_preempt();
    void block_current(TaskState state);
    void recompute_priority(CTL_TASK_t* task);
    bool guard_not_in_handler();
    void report(int code, const char* reason);

    static ChipCtl* running_;

    ChipCtlConfig config_;
    TickFn tick_ = &Ctl::ctl_increment_tick_from_isr;
    CTL_TASK_t* tasks_ = nullptr;
    CTL_TASK_t* volatile current_ = nullptr;
    CTL_TASK_t boot_task_{};
    CTL_TASK_t idle_task_{};
    std::uint32_t idle_stack_[64]{};
    volatile CTL_TIME_t time_ = 0;
    std::uint32_t ready_seq_ = 0;
    int claims_held_ = 0; // auto-clear wake-ups whose task has not resumed yet
    std::uint32_t switches_ = 0;
    std::uint8_t isr_nesting_ = 0;
    bool started_ = false;
    ErrorHook error_hook_ = nullptr;
    void* error_context_ = nullptr;
    const char* halt_reason_ = nullptr;
    IrqSlot irqs_[kMaxIrqs]{};
    std::uint8_t irq_priorities_[kMaxIrqs]{};
};

} // namespace board::chip
