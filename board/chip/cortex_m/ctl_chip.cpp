#include "ctl_chip.hpp"

#include "board/ctl_rules.hpp"
#include "core_regs.hpp"
#include "cpu.hpp"

namespace board::chip {

ChipCtl* ChipCtl::running_ = nullptr;

namespace {

constexpr std::uint32_t kThreadPsp =
    0xFFFFFFFDu; // EXC_RETURN: thread mode, process stack, no FP frame
constexpr std::uint32_t kThumbState = 0x01000000u; // xPSR of a fresh task

// A task's first return from PendSV lands here with its record in r0.
void task_start(CTL_TASK_t* task) {
    task->entry(task->param);
    ChipCtl::running().task_ended();
}

[[noreturn]] void idle_loop(void*) {
    for (;;) cpu::wait_for_interrupt();
}

// The words PendSV pops for a task that has never run: r4 to r11 and
// EXC_RETURN, then the frame the core pops on return from the exception.
std::uint32_t* initial_frame(std::uint32_t* top, CTL_TASK_t* task, void (*start)(CTL_TASK_t*)) {
    top = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uintptr_t>(top) & ~7u);
    std::uint32_t* sp = top - 8;
    sp[0] = reinterpret_cast<std::uint32_t>(task); // r0
    sp[1] = sp[2] = sp[3] = sp[4] = 0;             // r1 to r3, r12
    sp[5] = 0;                                     // lr: a task never returns through it
    sp[6] = reinterpret_cast<std::uint32_t>(start) | 1u;
    sp[7] = kThumbState;
    sp -= 9;
    for (int i = 0; i < 8; ++i) sp[i] = 0; // r4 to r11
    sp[8] = kThreadPsp;
    return sp;
}

bool expired(CTL_TIME_t deadline, CTL_TIME_t now) {
    return static_cast<std::int32_t>(deadline - now) <= 0;
}

} // namespace

ChipCtl::ChipCtl(const ChipCtlConfig& config) : config_(config) {
    if (config_.ms_per_tick == 0) config_.ms_per_tick = 1;
    for (std::uint8_t& p : irq_priorities_) p = kIrqPriority;
    running_ = this;
    idle_task_.name = "idle";
    idle_task_.state = TaskState::ready;
    idle_task_.entry = &idle_loop;
    idle_task_.sp = initial_frame(idle_stack_ + sizeof idle_stack_ / sizeof idle_stack_[0],
                                  &idle_task_, [](CTL_TASK_t* t) { t->entry(t->param); });
}

void ChipCtl::run_reset(CtlTaskEntry entry, void* param, std::uint32_t* handler_stack_top) {
    scb().AIRCR = kAircrVectKey | kPriorityGrouping << 8;
    set_system_priority(kPendSvException, 0xFF);
    set_system_priority(kSysTickException, kIrqPriority);
    boot_task_.name = "reset";
    boot_task_.priority = boot_task_.base_priority = 255;
    boot_task_.entry = entry;
    boot_task_.param = param;
    add_task(&boot_task_);
    make_ready(&boot_task_);
    current_ = &boot_task_;
    started_ = true;
    // The thread goes on where it stands, on the process stack; handlers take
    // the main stack from its top.
    asm volatile("mrs r0, msp\n"
                 "msr psp, r0\n"
                 "mrs r0, control\n"
                 "orr r0, r0, #2\n"
                 "msr control, r0\n"
                 "isb\n"
                 "msr msp, %0\n"
                 :
                 : "r"(handler_stack_top)
                 : "r0", "memory");
    entry(param);
    task_ended();
}

// ---------------------------------------------------------------- tasks

void ChipCtl::add_task(CTL_TASK_t* task) {
    task->next = tasks_;
    tasks_ = task;
}

void ChipCtl::unlink(CTL_TASK_t* task) {
    for (CTL_TASK_t** p = &tasks_; *p != nullptr; p = &(*p)->next) {
        if (*p == task) {
            *p = task->next;
            return;
        }
    }
}

void ChipCtl::ctl_task_init(CTL_TASK_t* task, std::uint8_t priority, const char* name) {
    cpu::Critical cs;
    // The running reset task takes over the firmware's own record.
    CTL_TASK_t* self = current_;
    if (self == nullptr || task == self) return;
    current_ = ctl_rules::take_over_record(tasks_, self, task, priority, name);
}

void ChipCtl::ctl_task_run(CTL_TASK_t* task, std::uint8_t priority, CtlTaskEntry entry, void* param,
                           const char* name, unsigned stack_words, unsigned* stack, unsigned) {
    cpu::Critical cs;
    // A record whose task has ended may be run again; it must not be linked twice.
    unlink(task);
    *task = CTL_TASK_t{};
    task->name = name;
    task->priority = task->base_priority = priority;
    task->entry = entry;
    task->param = param;
    task->sp =
        initial_frame(reinterpret_cast<std::uint32_t*>(stack + stack_words), task, &task_start);
    add_task(task);
    make_ready(task);
    maybe_preempt();
}

void ChipCtl::task_ended() {
    cpu::disable_irqs();
    block_current(TaskState::dead);
    for (;;) {
    }
}

void ChipCtl::ctl_task_set_priority(CTL_TASK_t* task, std::uint8_t priority) {
    cpu::Critical cs;
    task->base_priority = priority;
    recompute_priority(task);
    maybe_preempt();
}

void ChipCtl::ctl_task_reschedule() {
    if (!guard_not_in_handler()) return;
    cpu::Critical cs;
    // Behind the tasks of its own priority: one of them runs first.
    CTL_TASK_t* self = current_;
    self->ready_seq = ready_seq_++;
    if (pick() != self) block_current(TaskState::ready);
}

// Only the idle loop calls it: any interrupt that makes a task ready pends
// the switch, which runs once the core wakes.
void ChipCtl::wait_for_interrupt() { cpu::wait_for_interrupt(); }

// ---------------------------------------------------------------- time

void ChipCtl::ctl_start_timer(TickFn tick) {
    if (tick != nullptr) tick_ = tick;
    const std::uint32_t per_tick = config_.core_hz / 1000u * config_.ms_per_tick;
    systick().LOAD = per_tick - 1u;
    systick().VAL = 0;
    systick().CTRL = kSysTickEnable | kSysTickInterrupt | kSysTickProcessorClock;
}

void ChipCtl::ctl_increment_tick_from_isr() {
    cpu::Critical cs;
    time_ = time_ + config_.ms_per_tick;
    const CTL_TIME_t now = time_;
    for (CTL_TASK_t* t = tasks_; t != nullptr; t = t->next) {
        if (!t->has_deadline || !expired(t->deadline, now)) continue;
        if (t->state == TaskState::waiting_time || t->state == TaskState::waiting_events) {
            t->has_deadline = false;
            t->wait_result = 0;
            make_ready(t);
        }
    }
    maybe_preempt();
}

void ChipCtl::ctl_timeout_wait(CTL_TIME_t when) {
    if (!guard_not_in_handler()) return;
    cpu::Critical cs;
    if (expired(when, time_)) return;
    current_->has_deadline = true;
    current_->deadline = when;
    block_current(TaskState::waiting_time);
}

// ---------------------------------------------------------------- events

void ChipCtl::ctl_events_set_clear(CTL_EVENT_SET_t* set, CTL_EVENT_SET_t set_bits,
                                   CTL_EVENT_SET_t clear_bits) {
    cpu::Critical cs;
    *set = (*set | set_bits) & ~clear_bits;
    ctl_rules::wake_event_waiters(tasks_, set, claims_held_,
                                  [this](CTL_TASK_t* t) { make_ready(t); });
    maybe_preempt();
}

unsigned ChipCtl::ctl_events_wait(CTL_EVENT_WAIT_t type, CTL_EVENT_SET_t* set, CTL_EVENT_SET_t mask,
                                  CTL_TIMEOUT_t timeout, CTL_TIME_t ticks) {
    const bool auto_clear = type == CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR;
    {
        cpu::Critical cs;
        if (*set & mask) {
            const unsigned value = *set;
            if (auto_clear) *set &= ~(*set & mask);
            return value;
        }
    }
    if (timeout == CTL_TIMEOUT_DELAY && ticks == 0) return 0; // a poll, never blocks
    if (!guard_not_in_handler()) return 0;
    cpu::Critical cs;
    // A bit may have come between the test above and here.
    if (*set & mask) {
        const unsigned value = *set;
        if (auto_clear) *set &= ~(*set & mask);
        return value;
    }
    CTL_TASK_t* self = current_;
    self->wait_set = set;
    self->wait_mask = mask;
    self->wait_auto_clear = auto_clear;
    self->wait_result = 0;
    self->has_deadline = timeout == CTL_TIMEOUT_DELAY;
    if (self->has_deadline) self->deadline = time_ + ticks;
    block_current(TaskState::waiting_events);
    ctl_rules::take_claim(self, set, mask, claims_held_);
    self->wait_set = nullptr;
    return self->wait_result;
}

// ---------------------------------------------------------------- mutexes

void ChipCtl::ctl_mutex_lock(CTL_MUTEX_t* mutex) {
    if (!guard_not_in_handler()) return; // before the kernel runs there is nobody to exclude
    cpu::Critical cs;
    CTL_TASK_t* self = current_;
    if (ctl_rules::take_mutex(mutex, self)) return;
    recompute_priority(mutex->owner);
    block_current(TaskState::waiting_mutex);
    // Ownership was handed over by the unlocking task.
}

void ChipCtl::ctl_mutex_unlock(CTL_MUTEX_t* mutex) {
    if (!started_) return;
    cpu::Critical cs;
    CTL_TASK_t* self = current_;
    if (cpu::ipsr() != 0 || mutex->owner != self) {
        report(CTL_ERROR_UNLOCK_NOT_OWNER, "mutex unlocked by a task that does not own it");
        return;
    }
    if (--mutex->lock_count != 0) return;
    ctl_rules::pass_on_mutex(tasks_, mutex, self, [this](CTL_TASK_t* next) { make_ready(next); });
    maybe_preempt();
}

void ChipCtl::recompute_priority(CTL_TASK_t* task) { ctl_rules::recompute_priority(tasks_, task); }

// ---------------------------------------------------------------- interrupts

int ChipCtl::ctl_global_interrupts_set(int enable) {
    const int was_enabled = cpu::primask() == 0 ? 1 : 0;
    if (enable != 0)
        cpu::enable_irqs();
    else
        cpu::disable_irqs();
    return was_enabled;
}

bool ChipCtl::in_task() const { return started_ && cpu::ipsr() == 0; }

void ChipCtl::attach_irq(int irq, IrqHandler handler, void* context) {
    if (irq < 0 || irq >= kMaxIrqs) return;
    {
        cpu::Critical cs;
        irqs_[irq] = {handler, context};
    }
    nvic_set_priority(irq, irq_priorities_[irq]);
    if (handler != nullptr)
        nvic_enable(irq);
    else
        nvic_disable(irq);
}

void ChipCtl::set_irq_priority(int irq, std::uint8_t priority) {
    if (irq < 0 || irq >= kMaxIrqs) return;
    irq_priorities_[irq] = priority;
    nvic_set_priority(irq, priority);
}

void ChipCtl::dispatch_irq(int irq) {
    if (irq < 0 || irq >= kMaxIrqs || irqs_[irq].handler == nullptr) {
        // Nobody asked for it: keep it from firing again.
        if (irq >= 0 && irq < kMaxIrqs) nvic_disable(irq);
        return;
    }
    irqs_[irq].handler(irqs_[irq].context);
}

// ---------------------------------------------------------------- scheduling

void ChipCtl::make_ready(CTL_TASK_t* task) {
    task->state = TaskState::ready;
    task->ready_seq = ready_seq_++;
}

CTL_TASK_t* ChipCtl::pick() const {
    return ctl_rules::first_of(tasks_,
                               [](const CTL_TASK_t& t) { return t.state == TaskState::ready; });
}

void ChipCtl::maybe_preempt() {
    if (!started_) return;
    const CTL_TASK_t* best = pick();
    const CTL_TASK_t* self = current_;
    // The idle context gives way to any task, whatever its priority.
    if (best != nullptr && best != self &&
        (self == &idle_task_ || self->state != TaskState::ready || best->priority > self->priority))
        scb().ICSR = kIcsrPendSvSet;
}

void ChipCtl::block_current(TaskState state) {
    // Called with interrupts masked. The switch happens as soon as they are
    // unmasked, whatever the task's own mask; it gets its mask back on return.
    CTL_TASK_t* self = current_;
    self->state = state;
    scb().ICSR = kIcsrPendSvSet;
    cpu::enable_irqs();
    cpu::barrier();
    cpu::disable_irqs();
}

std::uint32_t* ChipCtl::switch_context(std::uint32_t* saved_sp) {
    CTL_TASK_t* self = current_;
    self->sp = saved_sp;
    CTL_TASK_t* next = pick();
    if (next == nullptr) next = &idle_task_;
    if (next != self) ++switches_;
    current_ = next;
    return next->sp;
}

bool ChipCtl::guard_not_in_handler() {
    if (!started_) return false;
    if (cpu::ipsr() != 0 || isr_nesting_ > 0) {
        report(CTL_ERROR_BLOCKING_IN_ISR, "blocking kernel call in an interrupt handler");
        return false;
    }
    return true;
}

void ChipCtl::report(int code, const char* reason) {
    if (error_hook_ != nullptr) error_hook_(error_context_, code);
    halt(reason);
}

void ChipCtl::halt(const char* reason) {
    cpu::disable_irqs();
    halt_reason_ = reason;
    systick().CTRL = 0;
    for (;;) cpu::wait_for_interrupt();
}

} // namespace board::chip
