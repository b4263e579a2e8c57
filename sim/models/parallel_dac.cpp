/*
 * Latches a DAC code by sampling the whole port at the strobe's rising edge, so the code and
 * channel bits must already be set by then.
 */
#include "sim/models/parallel_dac.hpp"

namespace sim {

namespace {
constexpr std::uint16_t kCodeMask = 0x03FF;

// The channel bits 13 and 12 select, or -1.
int addressed_channel(std::uint16_t word) {
    const bool a13 = (word >> 13) & 1, a12 = (word >> 12) & 1;
    if (a13 && a12) return -1;
    return a13 ? 0 : a12 ? 1 : 2;
}
} // namespace

void ParallelDac::on_pin_change(board::Pin pin, bool high) {
    if (pin.port == port_ && pin.num == kStrobeBit && high) {
        const std::uint16_t word = gpio_.output_port(port_);
        const int ch = addressed_channel(word);
        if (ch >= 0) code_[static_cast<std::size_t>(ch)] = word & kCodeMask;
    }
    // Runs even when nothing was latched, because followed pins arrive here too.
    changed_();
}

} // namespace sim
