// The tasking kernel as the images call it. The operations keep the names the
// firmware has always used; the build picks the backend (the host kernel on
// fibers in virtual time today, the chips' kernel later).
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

#include <board/backend/ctl_backend.hpp>
