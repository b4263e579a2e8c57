// The image's kernel operations: every board::Ctl an image holds on a chip is
// a ChipCtl. Kept in one file so each forward folds into the operation.
#include "ctl_chip.hpp"

namespace board {

using chip::ChipCtl;

namespace {
// The cast makes name lookup start in ChipCtl, so each forward reaches the operation declared
// there under the same name. A name ChipCtl did not declare would resolve back to Ctl, and its
// forward would call itself without end. The cast has no run-time check.
ChipCtl& kernel(Ctl* k) { return *static_cast<ChipCtl*>(k); }
const ChipCtl& kernel(const Ctl* k) { return *static_cast<const ChipCtl*>(k); }
} // namespace

void Ctl::ctl_task_init(CTL_TASK_t* task, std::uint8_t priority, const char* name) {
    kernel(this).ctl_task_init(task, priority, name);
}
void Ctl::ctl_start_timer(TickFn tick) { kernel(this).ctl_start_timer(tick); }
// ChipCtl's `tick_` points at this member until ctl_start_timer is given another, so by default
// on_systick comes through here to reach the kernel's own tick.
void Ctl::ctl_increment_tick_from_isr() { kernel(this).ctl_increment_tick_from_isr(); }
void Ctl::ctl_task_run(CTL_TASK_t* task, std::uint8_t priority, CtlTaskEntry entry, void* param,
                       const char* name, unsigned stack_words, unsigned* stack,
                       unsigned call_size) {
    // The task runs on `stack` itself, so the array must stay in place for as long as the task can
    // run.
    kernel(this).ctl_task_run(task, priority, entry, param, name, stack_words, stack, call_size);
}
void Ctl::ctl_task_set_priority(CTL_TASK_t* task, std::uint8_t priority) {
    kernel(this).ctl_task_set_priority(task, priority);
}
void Ctl::ctl_task_reschedule() { kernel(this).ctl_task_reschedule(); }
CTL_TIME_t Ctl::ctl_get_current_time() const { return kernel(this).ctl_get_current_time(); }
// Integer division of 1000 by `ms_per_tick`: 1 gives 1000, 3 gives 333. The setting must not be
// zero.
unsigned Ctl::ctl_get_ticks_per_second() const { return kernel(this).ctl_get_ticks_per_second(); }
void Ctl::ctl_timeout_wait(CTL_TIME_t when) { kernel(this).ctl_timeout_wait(when); }
void Ctl::ctl_events_init(CTL_EVENT_SET_t* set, CTL_EVENT_SET_t value) {
    // A plain store that looks at no waiters, so initialise a set before a task waits on it.
    kernel(this).ctl_events_init(set, value);
}
void Ctl::ctl_events_set_clear(CTL_EVENT_SET_t* set, CTL_EVENT_SET_t set_bits,
                               CTL_EVENT_SET_t clear_bits) {
    kernel(this).ctl_events_set_clear(set, set_bits, clear_bits);
}
unsigned Ctl::ctl_events_wait(CTL_EVENT_WAIT_t type, CTL_EVENT_SET_t* set, CTL_EVENT_SET_t mask,
                              CTL_TIMEOUT_t timeout, CTL_TIME_t ticks) {
    return kernel(this).ctl_events_wait(type, set, mask, timeout, ticks);
}
// Overwrites the whole mutex with a default one, losing its previous state, so it must not be in
// use.
void Ctl::ctl_mutex_init(CTL_MUTEX_t* mutex) { kernel(this).ctl_mutex_init(mutex); }
void Ctl::ctl_mutex_lock(CTL_MUTEX_t* mutex) { kernel(this).ctl_mutex_lock(mutex); }
void Ctl::ctl_mutex_unlock(CTL_MUTEX_t* mutex) { kernel(this).ctl_mutex_unlock(mutex); }
int Ctl::ctl_global_interrupts_set(int enable) {
    return kernel(this).ctl_global_interrupts_set(enable);
}
void Ctl::ctl_enter_isr() { kernel(this).ctl_enter_isr(); }
// The nesting count stops at zero: two enters and three exits leave 0, not a wrapped 255.
void Ctl::ctl_exit_isr() { kernel(this).ctl_exit_isr(); }
void Ctl::wait_for_interrupt() { kernel(this).wait_for_interrupt(); }
void Ctl::set_error_hook(ErrorHook hook, void* context) {
    kernel(this).set_error_hook(hook, context);
}
bool Ctl::in_task() const { return kernel(this).in_task(); }
// ChipCtl's halt is [[noreturn]], so control does not come back to this forward.
void Ctl::halt(const char* reason) { kernel(this).halt(reason); }

} // namespace board
