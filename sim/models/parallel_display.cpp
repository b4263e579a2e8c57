#include "sim/models/parallel_display.hpp"

namespace sim {

ParallelDisplay::ParallelDisplay(board::host::GpioModel& gpio, const ParallelBusWiring& w)
    : Glass(kWidth, kHeight), gpio_(gpio), wiring_(w), chip_(gpio, w.command_data) {
    chip_.select(true); // the strobe, not the select line, gates the bus
    data_shift_ = w.data[0].num;
    for (int bit = 0; bit < 8; ++bit)
        if (w.data[bit].port != w.data[0].port || w.data[bit].num != w.data[0].num + bit)
            data_shift_ = -1;
    // The bus is latched on its strobes; the data lines are read then. The
    // chip acts on the write strobe's rising edge and the reset's falling one.
    using Edges = board::host::GpioModel::Edges;
    gpio.listen(this, w.reset, Edges::falling);
    gpio.listen(this, w.write, Edges::rising);
    gpio.listen(this, w.read);
}

std::uint8_t ParallelDisplay::bus_byte() const {
    if (data_shift_ >= 0)
        return static_cast<std::uint8_t>(gpio_.output_port(wiring_.data[0].port) >> data_shift_);
    std::uint8_t b = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (gpio_.output_level(wiring_.data[bit])) b = static_cast<std::uint8_t>(b | (1u << bit));
    return b;
}

void ParallelDisplay::drive_status() {
    ++status_reads_;
    const std::uint8_t status = chip_.display_on() ? 0x00 : 0x20;
    for (int bit = 0; bit < 8; ++bit) gpio_.drive_input(wiring_.data[bit], (status >> bit) & 1u);
}

void ParallelDisplay::release_bus() {
    for (const board::Pin& pin : wiring_.data) gpio_.release_input(pin);
}

void ParallelDisplay::on_pin_change(board::Pin pin, bool high) {
    // The select line is active low.
    const bool selected = !gpio_.output_level(wiring_.select);
    if (pin == wiring_.reset && !high) {
        chip_.reset();
    } else if (pin == wiring_.write && high && selected) {
        chip_.exchange(bus_byte());
    } else if (pin == wiring_.read) {
        // The bus is let go when the strobe rises, or when it falls without the chip being
        // selected.
        if (!high && selected)
            drive_status();
        else
            release_bus();
    }
}

// Line 0 of the chip is the bottom row of the glass; there is no column offset.
bool ParallelDisplay::dark(int x, int row) const {
    if (x < 0 || x >= kWidth || row < 0 || row >= kHeight) return false;
    return chip_.drives(x, kHeight - 1 - row);
}

} // namespace sim
