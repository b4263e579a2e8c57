/*
 * Holds each port's output levels and the levels driven from outside, and reports output edges to
 * listeners. Both kinds of write store the new output word first, then pass the old one to notify,
 * which compares the two and calls tell only for edges someone asked to hear. Driving or releasing
 * an input changes what level returns but calls no listener. The port-wide edge masks must cover
 * every listener's own masks, since notify drops whatever they lack.
 */
#include "board/host/gpio_model.hpp"

#include <algorithm>
#include <bit>

namespace board::host {

namespace {

// A pin made as one word. Assembled from its two bytes around the
// listeners' calls, it cost a stalled load (a byte stored, a word loaded)
// on every call.
Pin pin_as_word(char port, std::uint8_t n) {
    static_assert(sizeof(Pin) == 2);
    // The port goes in the low byte, which little-endian memory puts first: port 'A' (0x41), pin 5
    // becomes 0x0541.
    if constexpr (std::endian::native == std::endian::little)
        return std::bit_cast<Pin>(static_cast<std::uint16_t>(static_cast<std::uint8_t>(port) |
                                                             static_cast<unsigned>(n) << 8));
    else
        return Pin{port, n};
}

} // namespace

void GpioModel::drive_input(Pin p, bool high) {
    if (!valid(p)) return;
    const auto bit = static_cast<std::uint16_t>(1u << p.num);
    // Marks the pin as held from outside; level trusts the in_ bit only while this mark is set, so
    // releasing a pin need not touch in_.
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

bool GpioModel::do_read(Pin p) { return level(p); }

bool GpioModel::level(Pin p) const {
    const int i = idx(p.port);
    const auto bit = static_cast<std::uint16_t>(1u << p.num);
    switch (mode_[i][p.num]) {
    case PinMode::output:
    case PinMode::alternate: return out_[i] & bit;
    // An undriven pin reads high with the pull-up and low in the default case below.
    case PinMode::input_pull_up: return (driven_[i] & bit) ? (in_[i] & bit) : true;
    default: return (driven_[i] & bit) && (in_[i] & bit);
    }
}

void GpioModel::do_write_port(char port, std::uint16_t keep, std::uint16_t value) {
    const std::uint16_t before = out_[idx(port)];
    // Bits set in keep hold their level and the rest come from value: 0x00F0 with keep 0x00FF and
    // value 0x1234 gives 0x12F0.
    out_[idx(port)] = static_cast<std::uint16_t>((before & keep) | (value & ~keep));
    notify(port, before);
}

void GpioModel::listen(PinListener* l, char port, std::uint16_t pins, Edges edges) {
    if (port < 'A' || port >= 'A' + kPorts) return;
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
    // An edge not asked for gets an empty mask; any other setting than rising or falling alone
    // fills both.
    const std::uint16_t rises = edges == Edges::falling ? 0 : pins;
    const std::uint16_t falls = edges == Edges::rising ? 0 : pins;
    const auto i = static_cast<std::size_t>(idx(port));
    std::vector<Heard>& heard = heard_by_port_[i];
    auto it =
        std::find_if(heard.begin(), heard.end(), [&](const Heard& h) { return h.listener == l; });
    if (it == heard.end()) {
        // Placed by when the listener first listened to any port.
        const auto rank = [&](const Heard& h) {
            return std::find(listeners_.begin(), listeners_.end(), h.listener) - listeners_.begin();
        };
        const auto mine = std::find(listeners_.begin(), listeners_.end(), l) - listeners_.begin();
        // Keeps calls in order of first registration, whatever the port: if L1 listens on A, L2 on
        // B, then L1 on B, port B calls L1 before L2.
        it = heard.insert(std::find_if(heard.begin(), heard.end(),
                                       [&](const Heard& h) { return rank(h) > mine; }),
                          Heard{l, 0, 0});
    }
    // Listening again only adds edges to those already heard on this port.
    it->rises = static_cast<std::uint16_t>(it->rises | rises);
    it->falls = static_cast<std::uint16_t>(it->falls | falls);
    heard_rising_[i] = static_cast<std::uint16_t>(heard_rising_[i] | rises);
    heard_falling_[i] = static_cast<std::uint16_t>(heard_falling_[i] | falls);
}

// Most writes move no pin anyone hears (a bus's data lines, a line set to
// the level it has, the edge of a strobe its model ignores): they cost the
// write and this look, and no call.
void GpioModel::notify(char port, std::uint16_t before) {
    const auto i = static_cast<std::size_t>(idx(port));
    const std::uint16_t now = out_[i];
    const std::uint16_t changed = before ^ now;
    // A changed bit that is set now rose, and one that was set before fell: from 0b0011 to 0b0110,
    // bit 2 rises and bit 0 falls.
    const auto rose = static_cast<std::uint16_t>(changed & now & heard_rising_[i]);
    const auto fell = static_cast<std::uint16_t>(changed & before & heard_falling_[i]);
    if ((rose | fell) != 0) tell(port, now, static_cast<std::uint16_t>(rose | fell));
}

void GpioModel::tell(char port, std::uint16_t now, std::uint16_t heard) {
    const auto i = static_cast<std::size_t>(idx(port));
    // Goes from the lowest pin up, as left & (left - 1) drops the lowest set bit. Levels come from
    // the word passed in, so a listener that writes the port does not alter the edges still to be
    // told.
    for (std::uint16_t left = heard; left != 0; left = left & (left - 1)) {
        const auto n = static_cast<std::uint8_t>(std::countr_zero(left));
        const auto bit = static_cast<std::uint16_t>(1u << n);
        const bool high = (now & bit) != 0;
        const Pin pin = pin_as_word(port, n);
        for (const Heard& h : heard_by_port_[i])
            if ((high ? h.rises : h.falls) & bit) h.listener->on_pin_change(pin, high);
    }
}

} // namespace board::host
