// What every component of the pod needs to name the image and a port.
#pragma once
#include <cstdint>

#include "velk/stream_io.hpp"
#include "velk/task_slot.hpp"

namespace pod7k {

class Pod7k;
// The stream a line came from; the pod always answers on its one link.
using Port = velk::stream_io*;
// Task records with stacks of 256 and 128 words between their two guards.
using BigTaskSlot = velk::TaskSlot<258>;
using TaskSlot = velk::TaskSlot<130>;

// Start-up flags (`Init_Flags`): only ever set; a reset is the only way back.
enum : std::uint8_t {
    kSystemStarted = 1,
    kControllerAnswered = 2,
    kSplashVisible = 4,
    kDisplayLive = 8,
};

} // namespace pod7k
