// Host platform's kernel: every task is a fiber on the stack array the
// image gives it; virtual time comes from the world's clock; exactly one task
// of the whole world runs at a time, and the world advances time only when
// every task of every MCU is blocked. The image sees only board::HostCtl; the
// world, the models and the tests hold the HostCtl behind it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/ctl.hpp"
#include "sim/event_queue.hpp"

namespace board {

class HostCtl;

struct CtlConfig {
    std::uint32_t ms_per_tick = 1; // kernel time added per tick
    sim::Nanos tick_period = sim::kMillisecond;
    std::uint64_t start_time = 0; // kernel time at reset
};

class HostCtl : public Ctl, private sim::EventHandler {
  public:
    using IrqHandler = void (*)(void* context);

    HostCtl(sim::EventQueue& clock, const CtlConfig& config = {});
    HostCtl(const HostCtl&) = delete;
    HostCtl& operator=(const HostCtl&) = delete;
    ~HostCtl();

    // ---- the kernel operations the firmware calls ----
    void ctl_task_init(CTL_TASK_t* task, std::uint8_t priority, const char* name);
    void ctl_start_timer(TickFn tick);
    void ctl_increment_tick_from_isr() {}
    void ctl_task_run(CTL_TASK_t* task, std::uint8_t priority, CtlTaskEntry entry, void* param,
                      const char* name, unsigned stack_words, unsigned* stack, unsigned call_size);
    void ctl_task_set_priority(CTL_TASK_t* task, std::uint8_t priority);
    void ctl_task_reschedule();
    CTL_TIME_t ctl_get_current_time() const { return static_cast<CTL_TIME_t>(time64()); }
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
    void ctl_exit_isr();
    // The task sleeps, costing no turns, until an interrupt handler has run.
    void wait_for_interrupt();

    void set_error_hook(ErrorHook hook, void* context) {
        error_hook_ = hook;
        error_context_ = context;
    }

    // ---- the host side: the world and the peripheral models use these ----
    // Starts the reset fiber ("main") on a host stack owned by the kernel.
    void reset(CtlTaskEntry entry, void* param, std::size_t stack_bytes = 256 * 1024);
    // The world's note of which MCUs may have work: this kernel sets `bit`
    // in `*mask` whenever it may, so the world need not ask the others.
    void report_work_to(std::uint64_t* mask, std::uint64_t bit) {
        work_mask_ = mask;
        work_bit_ = bit;
        if (mask != nullptr && may_have_work_) *mask |= bit;
    }
    // Runs this MCU's tasks until every one is blocked (or the MCU stopped);
    // false when there was nothing to run. Either way it then has no work
    // until it reports some again.
    bool run_ready();
    // Delivers an interrupt now, or once the running task unmasks interrupts.
    void raise_irq(IrqHandler handler, void* context);
    // A test seam: runs in the unlocking task after every release of a mutex,
    // where a chip may take an interrupt that wakes another task.
    using ReleaseHook = void (*)(void* context, CTL_MUTEX_t* mutex);
    void set_release_hook(ReleaseHook hook, void* context) {
        release_hook_ = hook;
        release_context_ = context;
    }
    // Stops this MCU forever; the world keeps running.
    void halt(const char* reason);
    bool halted() const { return halted_; }
    const char* halt_reason() const { return halt_reason_; }
    CTL_TASK_t* current() const { return current_; }
    bool in_task() const { return current_ != nullptr && handler_depth_ == 0; }
    std::uint64_t time64() const;
    sim::EventQueue& clock() { return clock_; }
    std::uint64_t switches() const { return switches_; }
    // Every task the kernel knows, for a look at their stacks from outside.
    template <class F>
    void for_each_task(F&& f) const {
        for (const CTL_TASK_t* t = tasks_; t != nullptr; t = t->next) f(*t);
    }
    // The host stack the reset fiber runs on (and the firmware task that
    // takes it over): it carries no fill and no guards.
    const void* boot_stack() const { return boot_stack_.data(); }

  private:
    void on_event(std::uint64_t arg) override;
    void note_work() {
        may_have_work_ = true;
        if (work_mask_ != nullptr) *work_mask_ |= work_bit_;
    }
    void add_task(CTL_TASK_t* task);
    void unlink(CTL_TASK_t* task);
    void make_ready(CTL_TASK_t* task);
    bool runnable(const CTL_TASK_t* task) const;
    CTL_TASK_t* pick() const;
    void block_current(TaskState state);
    void maybe_preempt();
    void arm_timer();
    void arm_for(std::uint64_t deadline);
    sim::Nanos wake_time(std::uint64_t deadline) const;
    void recompute_priority(CTL_TASK_t* task);
    bool guard_not_in_handler();
    void switch_to(CTL_TASK_t* task);
    void switch_to_scheduler();
    void run_pending_irqs();
    void after_interrupt();
    static void fiber_main(CTL_TASK_t* task);
    friend struct CtlFiberEntry;

    sim::EventQueue& clock_;
    CtlConfig config_;
    bool timer_running_ = false;
    sim::Nanos timer_start_ = 0;
    mutable sim::Nanos time_read_at_ = ~sim::Nanos{0}; // the clock at the last time64
    mutable std::uint64_t time_read_ = 0;

    CTL_TASK_t* tasks_ = nullptr;
    CTL_TASK_t* current_ = nullptr;
    CTL_TASK_t boot_task_{};
    std::vector<unsigned char> boot_stack_;
    std::uint64_t ready_seq_ = 0;
    mutable bool may_have_work_ = false; // cleared once a look found no runnable task
    std::uint64_t* work_mask_ = nullptr;
    std::uint64_t work_bit_ = 0;
    std::uint64_t progress_ = 0; // task switches to non-idle tasks plus interrupts run
    int isr_nesting_ = 0;
    int handler_depth_ = 0;
    int waiting_interrupt_ = 0; // tasks in wait_for_interrupt
    int claims_held_ = 0;       // auto-clear wake-ups whose task has not resumed yet
    bool scheduler_irq_masked_ = false;
    sim::Timer wake_timer_; // the earliest deadline of any task, moved as deadlines change

    struct PendingIrq {
        IrqHandler handler;
        void* context;
    };
    std::vector<PendingIrq> pending_irqs_;

    void* scheduler_fiber_ = nullptr;
    void* scheduler_fake_stack_ = nullptr;
    const void* scheduler_stack_bottom_ = nullptr;
    std::size_t scheduler_stack_bytes_ = 0;

    ErrorHook error_hook_ = nullptr;
    void* error_context_ = nullptr;
    ReleaseHook release_hook_ = nullptr;
    void* release_context_ = nullptr;
    bool halted_ = false;
    const char* halt_reason_ = nullptr;
    std::uint64_t switches_ = 0;
};

} // namespace board
