#include "board/host/spi_model.hpp"

#include <algorithm>

namespace board::host {

SpiModel::SpiModel(sim::EventQueue& clock, std::uint32_t bus_hz)
    : clock_(clock), bus_hz_(bus_hz == 0 ? kDefaultBusHz : bus_hz) {}

// A transfer cut short by a power cycle leaves nothing behind in the clock.
SpiModel::~SpiModel() { clock_.forget(*this); }

void SpiModel::attach(SpiDevice& device, GpioModel& gpio, Pin chip_select) {
    // Until the firmware drives the pin, the line's pull-up keeps the chip deselected.
    devices_.push_back(Attached{&device, chip_select, false});
    gpio.listen(this, chip_select);
}

void SpiModel::on_pin_change(Pin pin, bool high) {
    for (Attached& a : devices_) {
        if (a.chip_select != pin || a.selected == !high) continue;
        a.selected = !high;
        a.device->select(a.selected);
    }
}

sim::Nanos SpiModel::byte_done(std::size_t count) const {
    // Rounded up so a byte is never seen before its last bit has been clocked.
    const std::uint64_t bits = static_cast<std::uint64_t>(count) * 8u;
    return (bits * sim::kSecond + bus_hz_ - 1) / bus_hz_;
}

void SpiModel::do_dma_transfer(const std::uint8_t* tx, std::uint8_t* rx, std::size_t length) {
    if (!enabled_ || busy_) {
        ++rejected_;
        return;
    }
    busy_ = true;
    tx_ = tx;
    rx_ = rx;
    length_ = length;
    done_ = 0;
    start_ = clock_.now();
    clock_.schedule_at(start_ + byte_done(1), *this, ++generation_);
}

void SpiModel::on_event(std::uint64_t generation) {
    if (generation != generation_ || !busy_) return;
    // The byte is read from the firmware's buffer as it is clocked, as the DMA does.
    const std::uint8_t mosi = tx_ != nullptr ? tx_[done_] : 0xFF;
    std::uint8_t miso = 0xFF; // nobody drives the line: the pull-up reads as ones
    for (Attached& a : devices_)
        if (a.selected) miso &= a.device->exchange(mosi);
    if (rx_ != nullptr) rx_[done_] = miso;
    ++done_;
    if (done_ < length_)
        clock_.schedule_at(start_ + byte_done(done_ + 1), *this, generation_);
    else
        busy_ = false;
}

} // namespace board::host
