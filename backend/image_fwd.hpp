// What every component of the module image needs to name the image and a port.
#pragma once
#include "velk/stream_io.hpp"
#include "velk/task_slot.hpp"

namespace backend {

class Backend;
// The stream a command came from and its replies go to.
using Port = velk::stream_io*;
// A task of the image: its kernel record and its guarded stack of 2048 bytes
// on the chip; the kernel gets the words between the two guards.
using TaskSlot = velk::TaskSlot<512>;

} // namespace backend
