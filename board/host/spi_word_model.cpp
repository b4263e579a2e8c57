#include "board/host/spi_word_model.hpp"

#include <algorithm>

namespace board::host {

void SpiWordModel::attach(SpiWordDevice& device, GpioModel& gpio, Pin chip_select) {
    devices_.push_back(Attached{&device, chip_select, false});
    gpio.listen(this, chip_select);
}

void SpiWordModel::on_pin_change(Pin pin, bool high) {
    for (Attached& a : devices_) {
        // Chip select is active low; a level that leaves the device's state unchanged is skipped,
        // so select() is called on changes only.
        if (a.chip_select != pin || a.selected == !high) continue;
        a.selected = !high;
        a.device->select(a.selected);
    }
}

sim::Nanos SpiWordModel::word_time() const {
    // A divider of 0 is taken as 2.
    const std::uint32_t divider = config_.clock_divider == 0 ? 2u : config_.clock_divider;
    // Rounded up so a word never arrives before its last bit.
    return (16u * sim::kSecond * divider + kInputHz - 1) / kInputHz;
}

void SpiWordModel::do_write(std::uint16_t word) {
    // A word written while the bus is busy or not set up is lost, as on the chip.
    if (!initialised_ || busy_) return;
    busy_ = true;
    shifting_ = word;
    clock_.schedule_in(word_time(), *this, ++generation_);
}

void SpiWordModel::on_event(std::uint64_t generation) {
    if (generation != generation_ || !busy_) return;
    busy_ = false;
    for (Attached& a : devices_)
        if (a.selected) a.device->word(shifting_);
}

} // namespace board::host
