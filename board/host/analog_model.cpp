/*
 * Stands in for the analog converters on the host. DAC codes go to a listener, and sigma-delta
 * readings are copied into the caller's buffers. The continuous converter delivers through the
 * event clock: a start or a changed input arms one conversion, whose event raises the interrupt.
 */
#include "board/host/analog_model.hpp"

namespace board::host {

void DacModel::do_write(std::uint16_t code) {
    code_ = code;
    if (enabled_ && listener_) listener_(code_);
}

void SdadcModel::refresh() {
    if (regular_result_ != nullptr) *regular_result_ = read(regular_channel_);
}

void SdadcModel::do_set_injected_dma(std::int16_t* buffer, std::uint8_t first_channel,
                                     std::size_t count) {
    injected_buffer_ = buffer;
    injected_first_ = first_channel;
    injected_count_ = count;
}

void SdadcModel::do_start_injected() {
    // Without a buffer or calibration the start does nothing, and the buffer keeps its old
    // contents.
    if (injected_buffer_ == nullptr || !calibrated_) return;
    for (std::size_t k = 0; k < injected_count_; ++k)
        injected_buffer_[k] = read(static_cast<std::uint8_t>(injected_first_ + k));
}

void SdadcModel::do_start_regular_continuous(std::int16_t* result, std::uint8_t channel) {
    regular_result_ = result;
    regular_channel_ = channel;
    refresh();
}

void ContinuousAdcModel::set_input(std::uint16_t value) {
    input_ = static_cast<std::uint16_t>(value & 0x0FFF);
    // An input equal to the last one delivered arms nothing, so a steady level costs no further
    // interrupts.
    if (input_ != delivered_) arm();
}

void ContinuousAdcModel::do_start_continuous(std::uint8_t, IrqHandler h, void* context) {
    handler_ = h;
    context_ = context;
    arm();
}

void ContinuousAdcModel::arm() {
    if (handler_ == nullptr || armed_) return;
    armed_ = true;
    clock_.schedule_in(kConversion, *this, ++generation_);
}

void ContinuousAdcModel::on_event(std::uint64_t generation) {
    // Only the event of the latest arming counts.
    if (generation != generation_ || !armed_) return;
    // Disarmed before the interrupt is raised, so a handler that changes the input can arm the
    // next conversion.
    armed_ = false;
    delivered_ = input_;
    ++interrupts_;
    kernel_.raise_irq(handler_, context_);
}

} // namespace board::host
