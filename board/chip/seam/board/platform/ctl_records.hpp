// The chip kernel's task and mutex records. The image holds them by value;
// the context switch reads and writes `sp`, the first word of a task record.
#pragma once
#include <cstddef>
#include <cstdint>

namespace board {

using CtlTaskEntry = void (*)(void* param);
using CTL_EVENT_SET_t = std::uint32_t;
struct CTL_MUTEX_t;

enum class TaskState : std::uint8_t {
    unused,
    ready,
    waiting_events,
    waiting_time,
    waiting_mutex,
    dead
};

// Kernel task record. Everything in it belongs to the kernel.
struct CTL_TASK_t {
    std::uint32_t* sp = nullptr; // saved process stack pointer while switched out
    const char* name = nullptr;
    std::uint8_t priority = 0;      // effective, raised by priority inheritance
    std::uint8_t base_priority = 0; // as the firmware set it
    TaskState state = TaskState::unused;
    bool irq_masked = false; // the task's own interrupt mask, kept across a block

    CTL_EVENT_SET_t* wait_set = nullptr;
    CTL_EVENT_SET_t wait_mask = 0;
    bool wait_auto_clear = false;
    bool has_deadline = false;
    CTL_EVENT_SET_t wait_claim = 0; // bits an auto-clear wake-up holds until the task resumes
    unsigned wait_result = 0;
    CTL_MUTEX_t* wait_mutex = nullptr;
    std::uint32_t deadline = 0; // kernel time; compared by signed difference
    std::uint32_t ready_seq = 0;

    CtlTaskEntry entry = nullptr;
    void* param = nullptr;
    CTL_TASK_t* next = nullptr;
};

struct CTL_MUTEX_t {
    CTL_TASK_t* owner = nullptr;
    std::uint16_t lock_count = 0;
};

// A task's stack on the chip is exactly the words the image gives it.
constexpr unsigned task_stack_words(unsigned chip_words) { return chip_words; }

} // namespace board
