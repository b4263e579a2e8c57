#include "board/host/usart_model.hpp"

namespace board::host {

void UsartModel::do_init(const UsartConfig& c) {
    config_ = c;
    initialised_ = true;
}

void UsartModel::on_byte(std::uint8_t byte) {
    if (faults_ != nullptr && (faults_->held_low(clock_.now()) || !faults_->pass(byte))) return;
    take(byte);
}

void UsartModel::receive_break(sim::Nanos duration) {
    if (faults_ != nullptr) faults_->hold_low_until(clock_.now() + duration);
    take(0);
}

void UsartModel::take(std::uint8_t byte) {
    if (!initialised_) return; // a port not yet set up hears nothing
    if (rx_full_) ++overruns_; // the unread byte is overwritten, as the chip reports an overrun
    data_ = byte;
    rx_full_ = true;
    if (irq_ != nullptr) kernel_.raise_irq(irq_, irq_context_);
}

void UsartModel::do_dma_tx_start(const std::uint8_t* data, std::uint16_t length) {
    if (dma_enabled_) return;
    dma_enabled_ = true;
    const sim::Nanos last_start = faults_ != nullptr && !faults_->clean()
                                      ? send_through_faults(data, length)
                                      : tx_.send(data, length);
    // The stream disables itself once the last byte has moved into the shift register.
    clock_.schedule_at(last_start, *this, ++dma_generation_);
}

// A lost byte still takes its frame time on the line.
sim::Nanos UsartModel::send_through_faults(const std::uint8_t* data, std::uint16_t length) {
    sim::Nanos last_start = tx_.busy_until();
    for (std::uint16_t i = 0; i < length; ++i) {
        std::uint8_t byte = data[i];
        if (!faults_->pass(byte))
            tx_.drop_next(1);
        else if (byte != data[i])
            tx_.corrupt_next(1, static_cast<std::uint8_t>(byte ^ data[i]));
        last_start = tx_.send(data[i]);
    }
    return last_start;
}

void UsartModel::on_event(std::uint64_t generation) {
    if (generation == dma_generation_) dma_enabled_ = false;
}

} // namespace board::host
