// A controller task's record and guarded stack: 202 words on the chip, the
// task's 200 between the two guards; and the periodic check of a
// controller's task stacks.
#pragma once
#include "controller_image.hpp"
#include <cstddef>

#include "velk/task_slot.hpp"

namespace QV_CONTROLLER_NS {

using TaskSlot = velk::TaskSlot<202>;

// One task of a controller to check, and the line that reports its overflow.
template <class Owner>
struct StackCheck {
    TaskSlot Owner::*slot;
    const char* message;
};

// Calls `log` with the line of every checked task whose stack guards are overwritten.
template <class Owner, std::size_t N, class Log>
void log_overflowed_stacks(const Owner& owner, const StackCheck<Owner> (&checks)[N], Log log) {
    for (const StackCheck<Owner>& k : checks)
        if (!(owner.*k.slot).guard_intact()) log(k.message);
}

} // namespace QV_CONTROLLER_NS
