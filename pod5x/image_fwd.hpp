// What every component of the pod needs to name the image.
#pragma once
#include "velk/task_slot.hpp"

namespace pod5x {

class Pod5x;
// The scanner's port: the pod has one link and always answers on it.
using Port = const void*;
// A task's record and its guarded stack: 128 words between the guards.
using TaskSlot = velk::TaskSlot<130>;

} // namespace pod5x
