// A task of an image: its kernel record and its guarded stack. ChipWords is
// the whole stack array on the chip; it is filled with 0xCD and framed by the
// guard word 0xFACEFEED at each end, and the task gets the words between the
// guards. Every image starts its tasks through start_guarded_task, and its
// stack check asks guard_intact.
#pragma once
#include <cstdint>
#include <cstring>

#include "board/ctl.hpp"

namespace velk {

inline constexpr unsigned kStackGuard = 0xFACEFEED;

template <unsigned ChipWords>
struct TaskSlot {
    static_assert(ChipWords > 2, "a stack holds its two guards and more");
    static constexpr unsigned kChipWords = ChipWords;
    static constexpr unsigned kWords = board::task_stack_words(ChipWords);
    static constexpr unsigned kGuard = kStackGuard;
    board::CTL_TASK_t task{};
    unsigned stack[kWords]{};
    bool guard_intact() const { return stack[0] == kGuard && stack[kWords - 1] == kGuard; }
};

template <unsigned ChipWords>
void start_guarded_task(board::Ctl& ctl, TaskSlot<ChipWords>& slot, std::uint8_t priority,
                        board::CtlTaskEntry entry, void* param, const char* name) {
    using Slot = TaskSlot<ChipWords>;
    std::memset(slot.stack, 0xCD, sizeof slot.stack);
    slot.stack[0] = kStackGuard;
    slot.stack[Slot::kWords - 1] = kStackGuard;
    ctl.ctl_task_run(&slot.task, priority, entry, param, name, Slot::kWords - 2, slot.stack + 1,
                     16);
}

} // namespace velk
