/*
 * Holds each port as 16-bit words, one bit per pin: output latch, applied input level and which
 * inputs are driven. The pin's mode decides which word a read uses, and writes tell listeners only
 * about bits that changed.
 */
#include "board/host/gpio_model.hpp"

namespace board::host {

void GpioModel::drive_input(Pin p, bool high) {
    if (!valid(p)) return;
    const auto bit = static_cast<std::uint16_t>(1u << p.num);
    driven_[idx(p.port)] |= bit;
    in_[idx(p.port)] = high ? (in_[idx(p.port)] | bit) : (in_[idx(p.port)] & ~bit);
}

void GpioModel::release_input(Pin p) {
    // The last level stays in in_, but reads ignore it once the driven bit is clear.
    if (valid(p)) driven_[idx(p.port)] &= static_cast<std::uint16_t>(~(1u << p.num));
}

void GpioModel::do_write(Pin p, bool high) {
    const std::uint16_t before = out_[idx(p.port)];
    const auto bit = static_cast<std::uint16_t>(1u << p.num);
    out_[idx(p.port)] = high ? (before | bit) : (before & ~bit);
    notify(p.port, before);
}

bool GpioModel::do_read(Pin p) {
    const int i = idx(p.port);
    const auto bit = static_cast<std::uint16_t>(1u << p.num);
    switch (mode_[i][p.num]) {
    case PinMode::output:
    case PinMode::alternate: return out_[i] & bit;
    // An undriven pin reads high here through its pull-up, but low in the default case.
    case PinMode::input_pull_up: return (driven_[i] & bit) ? (in_[i] & bit) : true;
    default: return (driven_[i] & bit) && (in_[i] & bit);
    }
}

void GpioModel::do_write_port(char port, std::uint16_t keep, std::uint16_t value) {
    const std::uint16_t before = out_[idx(port)];
    // Bits set in keep survive: before 0xABCD, keep 0xFF00 and value 0x1234 give 0xAB34.
    out_[idx(port)] = static_cast<std::uint16_t>((before & keep) | (value & ~keep));
    notify(port, before);
}

void GpioModel::notify(char port, std::uint16_t before) {
    const std::uint16_t changed = before ^ out_[idx(port)];
    if (changed == 0) return;
    for (std::uint8_t n = 0; n < 16; ++n) {
        if (!((changed >> n) & 1u)) continue;
        const Pin p{port, n};
        for (PinListener* l : listeners_) l->on_pin_change(p, output_level(p));
    }
}

} // namespace board::host
