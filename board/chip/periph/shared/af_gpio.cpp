#include "periph/shared/af_gpio.hpp"

namespace board::chip {

namespace {

void set_field(Reg32& reg, unsigned pin, unsigned width, std::uint32_t value) {
    const unsigned shift = pin * width;
    const std::uint32_t mask = ((1u << width) - 1u) << shift;
    reg = (reg & ~mask) | (value << shift);
}

} // namespace

const AltPin* AfGpio::alternate_of(Pin p) const {
    for (const AltPin& a : alternates_)
        if (a.pin == p) return &a;
    return nullptr;
}

// A pin the board's table does not name keeps its mode when asked for an
// alternate function: no guess can be right, and a wrong one could drive a line.
void AfGpio::do_mode(Pin p, PinMode m) {
    GpioAfRegs* g = port(p.port);
    if (g == nullptr) return;
    const AltPin* a = alternate_of(p);
    std::uint32_t pupdr = kPupdrNone;
    switch (m) {
    case PinMode::input: break;
    case PinMode::input_pull_down: pupdr = kPupdrDown; break;
    case PinMode::input_pull_up: pupdr = kPupdrUp; break;
    case PinMode::output: set_mode(*g, p, kModerOutput, kPupdrNone, nullptr); return;
    case PinMode::alternate:
        if (a == nullptr) return;
        set_mode(*g, p, a->function == AltPin::kAnalog ? kModerAnalog : kModerAlternate, kPupdrNone,
                 a);
        return;
    }
    if (a != nullptr && a->input)
        set_mode(*g, p, kModerAlternate, pupdr, a);
    else
        set_mode(*g, p, kModerInput, pupdr, nullptr);
}

void AfGpio::apply_table() {
    for (const AltPin& a : alternates_) do_mode(a.pin, PinMode::alternate);
}

void AfGpio::set_mode(GpioAfRegs& g, Pin p, std::uint32_t moder, std::uint32_t pupdr,
                      const AltPin* function) {
    if (moder == kModerAlternate)
        set_field(g.AFR[p.num / 8], p.num % 8, 4, function->function & 0xFu);
    set_field(g.OTYPER, p.num, 1, 0);
    set_field(g.OSPEEDR, p.num, 2, kOspeedrFast);
    set_field(g.PUPDR, p.num, 2, pupdr);
    set_field(g.MODER, p.num, 2, moder);
}

void AfGpio::do_write(Pin p, bool high) { bsrr_write(port(p.port), p.num, high); }

bool AfGpio::do_read(Pin p) { return idr_read(port(p.port), p.num); }

void AfGpio::do_write_port(char letter, std::uint16_t keep, std::uint16_t value) {
    bsrr_write_port(port(letter), keep, value);
}

} // namespace board::chip
