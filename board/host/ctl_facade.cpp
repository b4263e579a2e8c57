// The image's kernel operations on the host: every board::HostCtl an image holds
// is a HostCtl.
#include "board/host/ctl_host.hpp"

namespace board {

namespace {
// The cast is unchecked: a Ctl that is not a HostCtl gives undefined behaviour. Each forward below
// relies on HostCtl declaring a member of the same name that hides the one in Ctl; without it the
// call would resolve back here and recurse without end.
HostCtl& host(Ctl* k) { return *static_cast<HostCtl*>(k); }
const HostCtl& host(const Ctl* k) { return *static_cast<const HostCtl*>(k); }
} // namespace

void Ctl::ctl_task_init(CTL_TASK_t* task, std::uint8_t priority, const char* name) {
    host(this).ctl_task_init(task, priority, name);
}
void Ctl::ctl_start_timer(TickFn tick) { host(this).ctl_start_timer(tick); }
void Ctl::ctl_increment_tick_from_isr() { host(this).ctl_increment_tick_from_isr(); }
// Record and stack stay the caller's and must outlive the task; stack_words counts unsigned words,
// not bytes.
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
// A point in kernel time, not a delay; one already reached returns at once.
void Ctl::ctl_timeout_wait(CTL_TIME_t when) { host(this).ctl_timeout_wait(when); }
void Ctl::ctl_events_init(CTL_EVENT_SET_t* set, CTL_EVENT_SET_t value) {
    host(this).ctl_events_init(set, value);
}
void Ctl::ctl_events_set_clear(CTL_EVENT_SET_t* set, CTL_EVENT_SET_t set_bits,
                               CTL_EVENT_SET_t clear_bits) {
    host(this).ctl_events_set_clear(set, set_bits, clear_bits);
}
// ticks is a delay and counts only with CTL_TIMEOUT_DELAY. The result is the whole set as it
// stood, or 0 after a timeout.
unsigned Ctl::ctl_events_wait(CTL_EVENT_WAIT_t type, CTL_EVENT_SET_t* set, CTL_EVENT_SET_t mask,
                              CTL_TIMEOUT_t timeout, CTL_TIME_t ticks) {
    return host(this).ctl_events_wait(type, set, mask, timeout, ticks);
}
void Ctl::ctl_mutex_init(CTL_MUTEX_t* mutex) { host(this).ctl_mutex_init(mutex); }
void Ctl::ctl_mutex_lock(CTL_MUTEX_t* mutex) { host(this).ctl_mutex_lock(mutex); }
void Ctl::ctl_mutex_unlock(CTL_MUTEX_t* mutex) { host(this).ctl_mutex_unlock(mutex); }
// Returns 1 if interrupts were enabled before, so passing the result back restores the outer state
// of nested sections.
int Ctl::ctl_global_interrupts_set(int enable) {
    return host(this).ctl_global_interrupts_set(enable);
}
void Ctl::ctl_enter_isr() { host(this).ctl_enter_isr(); }
void Ctl::ctl_exit_isr() { host(this).ctl_exit_isr(); }
void Ctl::set_error_hook(ErrorHook hook, void* context) {
    host(this).set_error_hook(hook, context);
}
bool Ctl::in_task() const { return host(this).in_task(); }
// Does not return when called from a task outside a handler.
void Ctl::halt(const char* reason) { host(this).halt(reason); }

} // namespace board
