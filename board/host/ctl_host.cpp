#include "board/host/ctl_host.hpp"
#include "board/ctl_rules.hpp"

#include <boost/context/detail/fcontext.hpp>

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro, Clang through __has_feature.
#define QV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ASAN 1
#endif
#endif

#ifdef QV_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace board {

namespace bctx = boost::context::detail;

namespace {

// AddressSanitizer must be told of each stack change, or it takes the jump for stack corruption.
// This goes right before jump_fcontext, and asan_finish_switch comes first on the stack arrived
// at. A null fake_save means the fiber being left never resumes, so its fake stack is freed.
void asan_start_switch(void** fake_save, const void* bottom, std::size_t size) {
#ifdef QV_ASAN
    __sanitizer_start_switch_fiber(fake_save, bottom, size);
#else
    (void)fake_save, (void)bottom, (void)size;
#endif
}

void asan_finish_switch(void* fake, const void** bottom_old, std::size_t* size_old) {
#ifdef QV_ASAN
    __sanitizer_finish_switch_fiber(fake, bottom_old, size_old);
#else
    (void)fake, (void)bottom_old, (void)size_old;
#endif
}

// Deadlines compare by signed difference so the 32-bit count wraps safely.
std::uint64_t widen_deadline(std::uint64_t now64, CTL_TIME_t when) {
    // With now64 at 0xFFFFFFF0 and when at 0x10 the difference is 0x20, and the deadline becomes
    // 0x100000010. With when at 0xFFFFFFE0 it is -16, and now64 comes back, meaning already due.
    const auto delta = static_cast<std::int32_t>(when - static_cast<CTL_TIME_t>(now64));
    return delta <= 0 ? now64 : now64 + static_cast<std::uint64_t>(delta);
}

} // namespace

// First code on a task's fiber, reached by the first jump in switch_to, which passes the task
// record as data.
struct CtlFiberEntry {
    static void start(bctx::transfer_t from) {
        auto* task = static_cast<CTL_TASK_t*>(from.data);
        HostCtl* k = task->kernel;
        // The way back to the scheduler, needed before the task makes its first blocking call.
        k->scheduler_fiber_ = from.fctx;
        asan_finish_switch(task->asan_fake_stack, &k->scheduler_stack_bottom_,
                           &k->scheduler_stack_bytes_);
        // ctl_task_init may move this running fiber to another record during the call, so the end
        // is marked on current_ and not on task.
        task->entry(task->param);
        // A task that returns has ended; it never runs again.
        k->current_->state = TaskState::dead;
        asan_start_switch(nullptr, k->scheduler_stack_bottom_, k->scheduler_stack_bytes_);
        bctx::jump_fcontext(k->scheduler_fiber_, nullptr);
    }
};

HostCtl::HostCtl(sim::EventQueue& clock, const CtlConfig& config) : clock_(clock), config_(config) {
    // time64 multiplies by this value and wake_time divides by it, so zero must not get through.
    if (config_.ms_per_tick == 0) config_.ms_per_tick = 1;
}

HostCtl::~HostCtl() {
    // A queued timer event still refers to this object.
    clock_.forget(*this);
#ifdef QV_ASAN
    // Abandoned fibers leave their frames' poison on stacks the owner reuses.
    for (CTL_TASK_t* t = tasks_; t != nullptr; t = t->next)
        if (t->stack_bottom != nullptr)
            ASAN_UNPOISON_MEMORY_REGION(t->stack_bottom, t->stack_bytes);
#endif
}

// Tasks read the time many times at one instant; the division is done once.
std::uint64_t HostCtl::time64() const {
    if (!timer_running_) return config_.start_time;
    const sim::Nanos now = clock_.now();
    if (now != time_read_at_) {
        const sim::Nanos ticks = (now - timer_start_) / config_.tick_period;
        time_read_ = config_.start_time + ticks * config_.ms_per_tick;
        time_read_at_ = now;
    }
    return time_read_;
}

sim::Nanos HostCtl::wake_time(std::uint64_t deadline) const {
    const std::uint64_t base = config_.start_time;
    const std::uint64_t span = deadline > base ? deadline - base : 0;
    // Rounds up, the counterpart of time64: at 10 ms per tick a deadline of 25 gives (25 + 9) / 10
    // = 3 ticks, so the event comes at 30 ms. Rounding down would fire at 20, before wake_expired
    // counts the deadline as due.
    const std::uint64_t ticks = (span + config_.ms_per_tick - 1) / config_.ms_per_tick;
    return timer_start_ + ticks * config_.tick_period;
}

void HostCtl::unlink(CTL_TASK_t* task) {
    // Walks the links themselves, so the head needs no special case; a record not in the list
    // changes nothing.
    for (CTL_TASK_t** p = &tasks_; *p != nullptr; p = &(*p)->next) {
        if (*p == task) {
            *p = task->next;
            return;
        }
    }
}

void HostCtl::add_task(CTL_TASK_t* task) {
    task->kernel = this;
    // Position in the list carries no rank: pick orders by priority, then by ready_seq.
    task->next = tasks_;
    tasks_ = task;
}

// Prepares the start-up code as a task with its own stack; nothing runs until run_ready picks it.
void HostCtl::reset(CtlTaskEntry entry, void* param, std::size_t stack_bytes) {
    boot_stack_.assign(stack_bytes, 0);
    boot_task_ = CTL_TASK_t{};
    boot_task_.name = "reset";
    // 255 is the highest value and pre-emption needs a strictly higher one, so tasks created
    // during start-up wait until this one blocks or lowers its priority.
    boot_task_.priority = boot_task_.base_priority = 255;
    boot_task_.entry = entry;
    boot_task_.param = param;
    boot_task_.stack_bottom = boot_stack_.data();
    boot_task_.stack_bytes = boot_stack_.size();
    // Takes the top of the stack, since stacks grow downwards.
    boot_task_.fiber = bctx::make_fcontext(boot_stack_.data() + boot_stack_.size(),
                                           boot_stack_.size(), &CtlFiberEntry::start);
    add_task(&boot_task_);
    make_ready(&boot_task_);
}

void HostCtl::ctl_task_init(CTL_TASK_t* task, std::uint8_t priority, const char* name) {
    // The running reset fiber takes over the firmware's own task record.
    CTL_TASK_t* self = current_;
    if (self == nullptr || task == self) return;
    current_ = ctl_rules::take_over_record(tasks_, self, task, priority, name);
}

void HostCtl::ctl_start_timer(TickFn) {
    if (timer_running_) return;
    timer_running_ = true;
    timer_start_ = clock_.now();
    time_read_at_ = ~sim::Nanos{0};
    arm_timer();
}

void HostCtl::ctl_task_run(CTL_TASK_t* task, std::uint8_t priority, CtlTaskEntry entry, void* param,
                           const char* name, unsigned stack_words, unsigned* stack, unsigned) {
    // A record whose task has ended may be run again; it must not be linked twice.
    unlink(task);
    *task = CTL_TASK_t{};
    task->name = name;
    task->priority = task->base_priority = priority;
    task->entry = entry;
    task->param = param;
    task->stack_bottom = stack;
    task->stack_bytes = std::size_t{stack_words} * sizeof(unsigned);
#ifdef QV_ASAN
    // A fiber that ended or was abandoned on this stack left its frames' poison.
    ASAN_UNPOISON_MEMORY_REGION(stack, task->stack_bytes);
#endif
    // make_fcontext wants the stack's end, hence stack + stack_words; the size beside it is in
    // bytes.
    task->fiber =
        bctx::make_fcontext(stack + stack_words, task->stack_bytes, &CtlFiberEntry::start);
    add_task(task);
    make_ready(task);
    // A new task that outranks its creator runs before this call returns.
    maybe_preempt();
}

void HostCtl::ctl_task_set_priority(CTL_TASK_t* task, std::uint8_t priority) {
    task->base_priority = priority;
    // Keeps a priority lent by mutex waiters: a base of 10 with a waiter at 50 still runs at 50.
    recompute_priority(task);
    maybe_preempt();
}

void HostCtl::ctl_task_reschedule() {
    if (!guard_not_in_handler()) return;
    CTL_TASK_t* self = current_;
    // The CPU is infinitely fast, so a loop that only yields would spin
    // forever at one instant. A yielding task therefore idles: it goes behind
    // the tasks of its own priority and gets its next turn once another task
    // has run or an interrupt was taken. A yield that nobody could take
    // returns at once, unless nothing at all happened since the last one.
    bool peer = false;
    // Counts tasks of higher priority too, as an interrupt may have readied one while this task
    // ran.
    for (CTL_TASK_t* t = tasks_; t != nullptr; t = t->next)
        if (t != self && runnable(t) && t->priority >= self->priority) peer = true;
    const bool something_happened = self->idle_since != progress_;
    // runnable compares this mark with progress_, so once idle the task is passed over until the
    // count moves. Without a peer, the first yield after some progress returns and a second in a
    // row blocks.
    self->idle_since = progress_;
    if (!peer && something_happened) return;
    self->ready_seq = ready_seq_++;
    block_current(TaskState::idle);
}

void HostCtl::ctl_timeout_wait(CTL_TIME_t when) {
    if (!guard_not_in_handler()) return;
    const std::uint64_t now = time64();
    const std::uint64_t deadline = widen_deadline(now, when);
    // A deadline already reached returns without giving other tasks a turn.
    if (deadline <= now) return;
    current_->has_deadline = true;
    current_->deadline = deadline;
    block_current(TaskState::waiting_time);
}

void HostCtl::ctl_events_set_clear(CTL_EVENT_SET_t* set, CTL_EVENT_SET_t set_bits,
                                   CTL_EVENT_SET_t clear_bits) {
    *set = (*set | set_bits) & ~clear_bits;
    ctl_rules::wake_event_waiters(tasks_, set, claims_held_,
                                  [this](CTL_TASK_t* t) { make_ready(t); });
    maybe_preempt();
}

unsigned HostCtl::ctl_events_wait(CTL_EVENT_WAIT_t type, CTL_EVENT_SET_t* set, CTL_EVENT_SET_t mask,
                                  CTL_TIMEOUT_t timeout, CTL_TIME_t ticks) {
    const bool auto_clear = type == CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR;
    if (*set & mask) {
        const unsigned value = *set;
        if (auto_clear) *set &= ~(*set & mask);
        return value;
    }
    if (timeout == CTL_TIMEOUT_DELAY && ticks == 0) return 0; // a poll, never blocks
    if (!guard_not_in_handler()) return 0;
    CTL_TASK_t* self = current_;
    self->wait_set = set;
    self->wait_mask = mask;
    self->wait_auto_clear = auto_clear;
    self->wait_result = 0;
    self->has_deadline = timeout == CTL_TIMEOUT_DELAY;
    if (self->has_deadline) self->deadline = time64() + ticks;
    block_current(TaskState::waiting_events);
    ctl_rules::take_claim(self, set, mask, claims_held_);
    self->wait_set = nullptr;
    return self->wait_result;
}

void HostCtl::ctl_mutex_lock(CTL_MUTEX_t* mutex) {
    if (!guard_not_in_handler()) return; // before the kernel runs there is nobody to exclude
    CTL_TASK_t* self = current_;
    if (ctl_rules::take_mutex(mutex, self)) return;
    recompute_priority(mutex->owner);
    block_current(TaskState::waiting_mutex);
    // Ownership was handed over by the unlocking task.
}

void HostCtl::ctl_mutex_unlock(CTL_MUTEX_t* mutex) {
    CTL_TASK_t* self = current_;
    if (self == nullptr) return;
    if (mutex->owner != self) {
        if (error_hook_ != nullptr) error_hook_(error_context_, CTL_ERROR_UNLOCK_NOT_OWNER);
        halt("mutex unlocked by a task that does not own it");
        return;
    }
    if (--mutex->lock_count != 0) {
        if (release_hook_ != nullptr) release_hook_(release_context_, mutex);
        return;
    }
    ctl_rules::pass_on_mutex(tasks_, mutex, self, [this](CTL_TASK_t* next) { make_ready(next); });
    if (release_hook_ != nullptr) release_hook_(release_context_, mutex);
    maybe_preempt();
}

int HostCtl::ctl_global_interrupts_set(int enable) {
    // The mask belongs to the task, so it goes out of force when the task blocks and returns with
    // it.
    bool& masked = current_ != nullptr ? current_->irq_masked : scheduler_irq_masked_;
    const int was_enabled = masked ? 0 : 1;
    masked = enable == 0;
    // Only held-back interrupts can change anything here: a wake-up made while
    // masked has already pre-empted.
    if (!masked && !pending_irqs_.empty()) run_pending_irqs();
    return was_enabled;
}

void HostCtl::ctl_exit_isr() {
    // Only the outermost exit looks for a higher task, and an exit without an enter is ignored.
    if (isr_nesting_ > 0 && --isr_nesting_ == 0) maybe_preempt();
}

void HostCtl::wait_for_interrupt() {
    if (!guard_not_in_handler()) return;
    ++waiting_interrupt_;
    block_current(TaskState::waiting_interrupt);
}

// ---------------------------------------------------------------- scheduling

void HostCtl::make_ready(CTL_TASK_t* task) {
    task->state = TaskState::ready;
    task->ready_seq = ready_seq_++;
    note_work();
}

bool HostCtl::runnable(const CTL_TASK_t* task) const {
    // An idle task counts again once progress_ has moved past the mark it left when it yielded.
    return task->state == TaskState::ready ||
           (task->state == TaskState::idle && task->idle_since != progress_);
}

CTL_TASK_t* HostCtl::pick() const {
    return ctl_rules::first_of(tasks_, [this](const CTL_TASK_t& t) { return runnable(&t); });
}

void HostCtl::maybe_preempt() {
    // With no task running there is nothing to interrupt; run_ready makes the choice.
    if (current_ == nullptr) return;
    if (halted_) {
        // A handler stopped the MCU under a running task: that task is done too.
        if (handler_depth_ == 0) switch_to_scheduler();
        return;
    }
    // Switching here would leave the handler half done on the task's stack. raise_irq and
    // ctl_exit_isr check again once it has finished.
    if (handler_depth_ > 0 || isr_nesting_ > 0) return;
    const CTL_TASK_t* best = pick();
    if (best != nullptr && best != current_ && best->priority > current_->priority)
        switch_to_scheduler(); // still ready: it resumes once the higher task blocks
}

void HostCtl::block_current(TaskState state) {
    current_->state = state;
    if (current_->has_deadline) arm_for(current_->deadline);
    switch_to_scheduler();
}

void HostCtl::recompute_priority(CTL_TASK_t* task) { ctl_rules::recompute_priority(tasks_, task); }

bool HostCtl::guard_not_in_handler() {
    // Handlers mostly run from the world's events, with no task current.
    if (handler_depth_ > 0 || isr_nesting_ > 0) {
        if (error_hook_ != nullptr) error_hook_(error_context_, CTL_ERROR_BLOCKING_IN_ISR);
        halt("blocking kernel call in an interrupt handler");
        return false;
    }
    // Without a current task the caller returns quietly, with no error and no halt.
    return current_ != nullptr;
}

bool HostCtl::run_ready() {
    // Most MCUs the world asks have nothing to do.
    if (halted_ || !may_have_work_) return false;
    bool ran = false;
    while (!halted_) {
        CTL_TASK_t* next = pick();
        if (next == nullptr) break;
        switch_to(next);
        ran = true;
    }
    // The last look found nothing to run: until a task is made ready or an
    // interrupt is taken, the next question is answered without one.
    may_have_work_ = false;
    return ran;
}

void HostCtl::switch_to(CTL_TASK_t* task) {
    if (task->state != TaskState::idle) ++progress_, note_work();
    task->state = TaskState::ready;
    current_ = task;
    ++switches_;
    asan_start_switch(&scheduler_fake_stack_, task->stack_bottom, task->stack_bytes);
    bctx::transfer_t back = bctx::jump_fcontext(task->fiber, task);
    asan_finish_switch(scheduler_fake_stack_, nullptr, nullptr);
    CTL_TASK_t* left = current_;
    if (left != nullptr) left->fiber = back.fctx;
    current_ = nullptr;
}

void HostCtl::switch_to_scheduler() {
    CTL_TASK_t* self = current_;
    const bool dying = self->state == TaskState::dead || halted_;
    asan_start_switch(dying ? nullptr : &self->asan_fake_stack, scheduler_stack_bottom_,
                      scheduler_stack_bytes_);
    // Returns only when switch_to picks this task again, which never happens to a dying one.
    bctx::transfer_t resumed = bctx::jump_fcontext(scheduler_fiber_, nullptr);
    // The scheduler's context changes with each jump, so the old one must not be reused.
    scheduler_fiber_ = resumed.fctx;
    asan_finish_switch(self->asan_fake_stack, &scheduler_stack_bottom_, &scheduler_stack_bytes_);
}

void HostCtl::halt(const char* reason) {
    // The first reason stands; later calls change nothing.
    if (halted_) return;
    halted_ = true;
    halt_reason_ = reason;
    // Dead tasks are not runnable, so the scheduler cannot pick them again.
    for (CTL_TASK_t* t = tasks_; t != nullptr; t = t->next) t->state = TaskState::dead;
    pending_irqs_.clear();
    // A halted MCU never runs its code again; leave the fiber for good.
    if (current_ != nullptr && handler_depth_ == 0) switch_to_scheduler();
}

// ---------------------------------------------------------------- time

// The wake-up is armed, whenever a task waits with a deadline, for a time no
// later than that deadline's: so a new deadline needs comparing only with
// the time armed, and only the wake-up itself looks at every task.
void HostCtl::arm_for(std::uint64_t deadline) {
    if (!timer_running_ || halted_) return;
    const sim::Nanos when = wake_time(deadline);
    if (wake_timer_.armed() && when >= clock_.armed_for(wake_timer_)) return; // it comes sooner
    clock_.arm(wake_timer_, when, *this);
}

static bool waits_with_deadline(const CTL_TASK_t* t) {
    return t->has_deadline &&
           (t->state == TaskState::waiting_time || t->state == TaskState::waiting_events);
}

void HostCtl::arm_timer() {
    std::uint64_t earliest = ~std::uint64_t{0};
    for (CTL_TASK_t* t = tasks_; t != nullptr; t = t->next)
        if (waits_with_deadline(t) && t->deadline < earliest) earliest = t->deadline;
    if (earliest != ~std::uint64_t{0}) arm_for(earliest);
}

void HostCtl::on_event(std::uint64_t) {
    if (halted_) return;
    // Wakes every task whose deadline has come and arms for the earliest of
    // the others, in one look at the tasks.
    const std::uint64_t now = time64();
    std::uint64_t earliest = ~std::uint64_t{0};
    for (CTL_TASK_t* t = tasks_; t != nullptr; t = t->next) {
        if (!waits_with_deadline(t)) continue;
        if (t->deadline > now) {
            earliest = std::min(earliest, t->deadline);
            continue;
        }
        t->has_deadline = false;
        t->wait_result = 0;
        make_ready(t);
    }
    if (earliest != ~std::uint64_t{0}) arm_for(earliest);
}

// ---------------------------------------------------------------- interrupts

void HostCtl::raise_irq(IrqHandler handler, void* context) {
    if (halted_) return;
    const bool masked = current_ != nullptr ? current_->irq_masked : scheduler_irq_masked_;
    if (masked) {
        pending_irqs_.push_back({handler, context});
        return;
    }
    ++handler_depth_;
    handler(context);
    --handler_depth_;
    after_interrupt();
    maybe_preempt();
}

void HostCtl::after_interrupt() {
    ++progress_, note_work();
    if (waiting_interrupt_ == 0) return;
    // The woken task takes an idle turn: it only loops back to wait, so its
    // turn is no progress that would wake another idle task.
    for (CTL_TASK_t* t = tasks_; t != nullptr; t = t->next)
        if (t->state == TaskState::waiting_interrupt) {
            --waiting_interrupt_;
            t->state = TaskState::idle;
            t->idle_since = progress_ - 1;
            t->ready_seq = ready_seq_++;
        }
}

void HostCtl::run_pending_irqs() {
    while (!pending_irqs_.empty() && !halted_) {
        PendingIrq irq = pending_irqs_.front();
        pending_irqs_.erase(pending_irqs_.begin());
        ++handler_depth_;
        irq.handler(irq.context);
        --handler_depth_;
        after_interrupt();
    }
    maybe_preempt();
}

} // namespace board

namespace board {

// ---- the image's kernel operations: every board::Ctl an image holds is a
// HostCtl. Kept in this file so each forward folds into the operation.

namespace {
// Valid only because the object behind each Ctl is a HostCtl; nothing checks it at run time.
HostCtl& host(Ctl* k) { return *static_cast<HostCtl*>(k); }
const HostCtl& host(const Ctl* k) { return *static_cast<const HostCtl*>(k); }
} // namespace

void Ctl::ctl_task_init(CTL_TASK_t* task, std::uint8_t priority, const char* name) {
    host(this).ctl_task_init(task, priority, name);
}
void Ctl::ctl_start_timer(TickFn tick) { host(this).ctl_start_timer(tick); }
void Ctl::ctl_increment_tick_from_isr() { host(this).ctl_increment_tick_from_isr(); }
void Ctl::ctl_task_run(CTL_TASK_t* task, std::uint8_t priority, CtlTaskEntry entry, void* param,
                       const char* name, unsigned stack_words, unsigned* stack,
                       unsigned call_size) {
    host(this).ctl_task_run(task, priority, entry, param, name, stack_words, stack, call_size);
}
void Ctl::ctl_task_set_priority(CTL_TASK_t* task, std::uint8_t priority) {
    host(this).ctl_task_set_priority(task, priority);
}
void Ctl::ctl_task_reschedule() { host(this).ctl_task_reschedule(); }
CTL_TIME_t Ctl::ctl_get_current_time() const { return host(this).ctl_get_current_time(); }
unsigned Ctl::ctl_get_ticks_per_second() const { return host(this).ctl_get_ticks_per_second(); }
void Ctl::ctl_timeout_wait(CTL_TIME_t when) { host(this).ctl_timeout_wait(when); }
void Ctl::ctl_events_init(CTL_EVENT_SET_t* set, CTL_EVENT_SET_t value) {
    host(this).ctl_events_init(set, value);
}
void Ctl::ctl_events_set_clear(CTL_EVENT_SET_t* set, CTL_EVENT_SET_t set_bits,
                               CTL_EVENT_SET_t clear_bits) {
    host(this).ctl_events_set_clear(set, set_bits, clear_bits);
}
unsigned Ctl::ctl_events_wait(CTL_EVENT_WAIT_t type, CTL_EVENT_SET_t* set, CTL_EVENT_SET_t mask,
                              CTL_TIMEOUT_t timeout, CTL_TIME_t ticks) {
    return host(this).ctl_events_wait(type, set, mask, timeout, ticks);
}
void Ctl::ctl_mutex_init(CTL_MUTEX_t* mutex) { host(this).ctl_mutex_init(mutex); }
void Ctl::ctl_mutex_lock(CTL_MUTEX_t* mutex) { host(this).ctl_mutex_lock(mutex); }
void Ctl::ctl_mutex_unlock(CTL_MUTEX_t* mutex) { host(this).ctl_mutex_unlock(mutex); }
int Ctl::ctl_global_interrupts_set(int enable) {
    return host(this).ctl_global_interrupts_set(enable);
}
void Ctl::ctl_enter_isr() { host(this).ctl_enter_isr(); }
void Ctl::ctl_exit_isr() { host(this).ctl_exit_isr(); }
void Ctl::wait_for_interrupt() { host(this).wait_for_interrupt(); }
void Ctl::set_error_hook(ErrorHook hook, void* context) {
    host(this).set_error_hook(hook, context);
}
bool Ctl::in_task() const { return host(this).in_task(); }
void Ctl::halt(const char* reason) { host(this).halt(reason); }

} // namespace board
