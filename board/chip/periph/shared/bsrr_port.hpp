// What the GPIO ports of every family do alike: a port looked up by its
// letter, pins set and reset through BSRR in one access, levels read from
// IDR. Each family's GPIO seam adds its own way of setting a pin's mode.
#pragma once
#include <cstdint>
#include <span>

namespace board::chip {

template <class Regs>
Regs* port_of(std::span<Regs* const> ports, char letter) {
    const auto i = static_cast<std::size_t>(letter - 'A');
    return i < ports.size() ? ports[i] : nullptr;
}

template <class Regs>
void bsrr_write(Regs* g, unsigned pin, bool high) {
    if (g != nullptr) g->BSRR = high ? 1u << pin : 1u << (pin + 16);
}

template <class Regs>
bool idr_read(const Regs* g, unsigned pin) {
    return g != nullptr && ((g->IDR >> pin) & 1u) != 0;
}

// One write of the set/reset register: the port never shows a half-written
// pattern. The bits of `keep` appear in neither half.
template <class Regs>
void bsrr_write_port(Regs* g, std::uint16_t keep, std::uint16_t value) {
    if (g == nullptr) return;
    const std::uint32_t change = static_cast<std::uint16_t>(~keep);
    const std::uint32_t set = value & change;
    const std::uint32_t reset = ~value & change & 0xFFFFu;
    g->BSRR = set | (reset << 16);
}

} // namespace board::chip
