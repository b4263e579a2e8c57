// The controller's pins at start-up: its outputs, and its hardware code from
// the coding straps.
#pragma once
#include "controller_image.hpp"
#include <cstdint>

#include "board/periph.hpp"

namespace QV_CONTROLLER_NS {

// Makes a pin an output at a level. The level comes first: a pin made an
// output before its level is set drives its reset level for a moment (a
// low-active supply switch would be on).
inline void make_output(board::Gpio& gpio, board::Pin pin, bool high) {
    gpio.write(pin, high);
    gpio.mode(pin, board::PinMode::output);
}

// The first three straps (the first the lowest bit) give the code less one,
// 1 to 8. A board may have more strap lines than the three read; all of them
// are made pulled-down inputs first.
inline std::uint8_t read_hardware_code(board::Gpio& gpio, board::Pin (*strap)(int),
                                       int strap_lines) {
    for (int n = 0; n < strap_lines; ++n) gpio.mode(strap(n), board::PinMode::input_pull_down);
    unsigned code = 0;
    for (int n = 2; n >= 0; --n) code = (code << 1) | (gpio.read(strap(n)) ? 1u : 0u);
    return static_cast<std::uint8_t>(code + 1);
}

} // namespace QV_CONTROLLER_NS
