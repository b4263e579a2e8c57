#include "periph/stm32f103/pin_gpio.hpp"

namespace board::chip::stm32f103 {

bool PinGpio::alternate_config(Pin p, std::uint32_t& config) const {
    for (const AltPin& a : alternates_) {
        if (!(a.pin == p)) continue;
        switch (a.kind) {
        case AltPin::output: config = kGpioAltPushPull; break;
        case AltPin::open_drain: config = kGpioAltOpenDrain; break;
        case AltPin::input: config = kGpioInputFloating; break;
        case AltPin::analog: config = kGpioAnalog; break;
        }
        return true;
    }
    return false;
}

// A pull-up or pull-down input takes its direction from the pin's output
// bit. A pin the board's table does not name keeps its mode when asked for
// an alternate function.
void PinGpio::do_mode(Pin p, PinMode m) {
    GpioRegs* g = port(p.port);
    if (g == nullptr) return;
    std::uint32_t config = kGpioInputFloating;
    switch (m) {
    case PinMode::input: break;
    case PinMode::input_pull_down:
        config = kGpioInputPull;
        g->BRR = 1u << p.num;
        break;
    case PinMode::input_pull_up:
        config = kGpioInputPull;
        g->BSRR = 1u << p.num;
        break;
    case PinMode::output: config = kGpioOutputPushPull; break;
    case PinMode::alternate:
        if (!alternate_config(p, config)) return;
        break;
    }
    Reg32& cr = g->CR[p.num / 8];
    const unsigned shift = (p.num % 8) * 4u;
    cr = (cr & ~(0xFu << shift)) | (config << shift);
}

void PinGpio::do_write(Pin p, bool high) { bsrr_write(port(p.port), p.num, high); }

bool PinGpio::do_read(Pin p) { return idr_read(port(p.port), p.num); }

void PinGpio::do_write_port(char letter, std::uint16_t keep, std::uint16_t value) {
    bsrr_write_port(port(letter), keep, value);
}

} // namespace board::chip::stm32f103
