#include "board/host/gpio_model.hpp"

#include <algorithm>
#include <bit>

namespace board::host {

void GpioModel::drive_input(Pin p, bool high) {
    if (!valid(p)) return;
    const auto bit = static_cast<std::uint16_t>(1u << p.num);
    driven_[idx(p.port)] |= bit;
    in_[idx(p.port)] = high ? (in_[idx(p.port)] | bit) : (in_[idx(p.port)] & ~bit);
}

void GpioModel::release_input(Pin p) {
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
    case PinMode::input_pull_up: return (driven_[i] & bit) ? (in_[i] & bit) : true;
    default: return (driven_[i] & bit) && (in_[i] & bit);
    }
}

void GpioModel::do_write_port(char port, std::uint16_t keep, std::uint16_t value) {
    const std::uint16_t before = out_[idx(port)];
    out_[idx(port)] = static_cast<std::uint16_t>((before & keep) | (value & ~keep));
    notify(port, before);
}

void GpioModel::listen(PinListener* l, char port, std::uint16_t pins) {
    if (port < 'A' || port >= 'A' + kPorts) return;
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [&](const Heard& h) { return h.listener == l; });
    if (it == listeners_.end()) it = listeners_.insert(listeners_.end(), Heard{l, {}});
    it->pins[static_cast<std::size_t>(idx(port))] |= pins;
    heard_[static_cast<std::size_t>(idx(port))] |= pins;
}

void GpioModel::notify(char port, std::uint16_t before) {
    const auto i = static_cast<std::size_t>(idx(port));
    std::uint16_t changed = static_cast<std::uint16_t>((before ^ out_[i]) & heard_[i]);
    while (changed != 0) {
        const auto n = static_cast<std::uint8_t>(std::countr_zero(changed));
        changed = static_cast<std::uint16_t>(changed & (changed - 1));
        const Pin p{port, n};
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << n);
        for (const Heard& h : listeners_)
            if (h.pins[i] & bit) h.listener->on_pin_change(p, output_level(p));
    }
}

} // namespace board::host
