// The host kernel's task and mutex records. The image holds them by value,
// so their layout is part of what the build's platform supplies to the seams;
// they hold plain words and pointers, nothing of the world behind them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace board {

class HostCtl;
using CtlTaskEntry = void (*)(void* param);
using CTL_EVENT_SET_t = std::uint32_t;
struct CTL_MUTEX_t;

enum class TaskState : std::uint8_t {
    unused,
    ready,
    waiting_events,
    waiting_time,
    waiting_mutex,
    idle,
    waiting_interrupt,
    dead
};

// Kernel task record. Everything in it belongs to the kernel.
struct CTL_TASK_t {
    const char* name = nullptr;
    std::uint8_t priority = 0;      // effective, raised by priority inheritance
    std::uint8_t base_priority = 0; // as the firmware set it
    TaskState state = TaskState::unused;
    bool irq_masked = false;

    CTL_EVENT_SET_t* wait_set = nullptr;
    CTL_EVENT_SET_t wait_mask = 0;
    bool wait_auto_clear = false;
    CTL_EVENT_SET_t wait_claim = 0; // bits an auto-clear wake-up holds until the task resumes
    unsigned wait_result = 0;
    CTL_MUTEX_t* wait_mutex = nullptr;
    bool has_deadline = false;
    std::uint64_t deadline = 0; // kernel time, 64-bit so it never wraps
    std::uint64_t ready_seq = 0;
    std::uint64_t idle_since = 0; // kernel progress when it last called ctl_task_reschedule

    // Host fiber.
    void* fiber = nullptr;
    void* asan_fake_stack = nullptr;
    const void* stack_bottom = nullptr;
    std::size_t stack_bytes = 0;
    CtlTaskEntry entry = nullptr;
    void* param = nullptr;
    HostCtl* kernel = nullptr;
    CTL_TASK_t* next = nullptr;
};

struct CTL_MUTEX_t {
    CTL_TASK_t* owner = nullptr;
    std::uint16_t lock_count = 0;
};

// A task's stack on this platform. Host code (formatted printing, sanitizers)
// needs far more than the chip's words, so every stack array is scaled; the
// guards and the fill still sit on the stack the task really runs on.
constexpr unsigned task_stack_words(unsigned chip_words) { return chip_words * 64; }

} // namespace board
