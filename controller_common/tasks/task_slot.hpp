// A controller task's record and guarded stack: 202 words on the chip, the
// task's 200 between the two guards.
#pragma once
#include "controller_ns.hpp"

#include "velk/task_slot.hpp"

namespace QV_CONTROLLER_NS {

using TaskSlot = velk::TaskSlot<202>;

} // namespace QV_CONTROLLER_NS
