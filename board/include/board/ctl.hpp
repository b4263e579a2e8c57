// The tasking kernel as the images call it. The operations keep the names the
// firmware has always used. The build picks the platform (the host kernel on
// fibers in virtual time, or the chips' kernel): the platform supplies
// the task and mutex records (board/platform/ctl_records.hpp) and the bodies of
// these operations; an image only ever holds a board::Ctl reference.
#pragma once
#include <cstdint>

namespace board {

using CTL_TIME_t = std::uint32_t;
using CTL_EVENT_SET_t = std::uint32_t;

enum CTL_EVENT_WAIT_t : std::uint8_t {
    CTL_EVENT_WAIT_ANY_EVENTS,
    CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR,
};

enum CTL_TIMEOUT_t : std::uint8_t {
    CTL_TIMEOUT_NONE,
    CTL_TIMEOUT_DELAY,
};

// Error codes handed to the firmware's error handler.
enum CtlError : int {
    CTL_ERROR_BLOCKING_IN_ISR = 1,
    CTL_ERROR_CALL_ABOVE_MASK = 3,
    CTL_ERROR_UNLOCK_NOT_OWNER = 4,
};

using CtlTaskEntry = void (*)(void* param);

} // namespace board

#include <board/platform/ctl_records.hpp>

namespace board {

// The kernel of one MCU. It has no state of its own here: the platform's
// kernel derives from it, and these operations reach that kernel.
class Ctl {
  public:
    using ErrorHook = void (*)(void* context, int code);
    using TickFn = void (Ctl::*)();

    Ctl(const Ctl&) = delete;
    Ctl& operator=(const Ctl&) = delete;

    void ctl_task_init(CTL_TASK_t* task, std::uint8_t priority, const char* name);
    void ctl_start_timer(TickFn tick);
    void ctl_increment_tick_from_isr();
    void ctl_task_run(CTL_TASK_t* task, std::uint8_t priority, CtlTaskEntry entry, void* param,
                      const char* name, unsigned stack_words, unsigned* stack, unsigned call_size);
    void ctl_task_set_priority(CTL_TASK_t* task, std::uint8_t priority);
    void ctl_task_reschedule();
    CTL_TIME_t ctl_get_current_time() const;
    unsigned ctl_get_ticks_per_second() const;
    void ctl_timeout_wait(CTL_TIME_t when);
    void ctl_events_init(CTL_EVENT_SET_t* set, CTL_EVENT_SET_t value);
    void ctl_events_set_clear(CTL_EVENT_SET_t* set, CTL_EVENT_SET_t set_bits,
                              CTL_EVENT_SET_t clear_bits);
    unsigned ctl_events_wait(CTL_EVENT_WAIT_t type, CTL_EVENT_SET_t* set, CTL_EVENT_SET_t mask,
                             CTL_TIMEOUT_t timeout, CTL_TIME_t ticks);
    void ctl_mutex_init(CTL_MUTEX_t* mutex);
    void ctl_mutex_lock(CTL_MUTEX_t* mutex);
    void ctl_mutex_unlock(CTL_MUTEX_t* mutex);
    int ctl_global_interrupts_set(int enable);
    void ctl_enter_isr();
    void ctl_exit_isr();
    // The idle loop's wait: the calling task has nothing to do until an
    // interrupt. It returns after one, or at once where a chip does not wait
    // (WFI or nothing), so the idle loop only ever loops back to wait again.
    void wait_for_interrupt();

    // The firmware supplies the error handler; the kernel stops the MCU after it.
    void set_error_hook(ErrorHook hook, void* context);
    // True in a task, false in an interrupt handler or before the kernel runs.
    bool in_task() const;
    // Stops this MCU for good (a hard fault).
    void halt(const char* reason);

  protected:
    Ctl() = default;
    ~Ctl() = default;
};

} // namespace board
