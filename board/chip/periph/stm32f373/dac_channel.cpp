#include "periph/stm32f373/dac_channel.hpp"

namespace board::chip::stm32f373 {

void DacChannel::do_enable() {
    const unsigned shift = channel_ == 2 ? kDacChannel2Shift : 0u;
    regs_.CR = (regs_.CR & ~(0xFFFFu << shift)) | (kDacCrEn << shift);
}

void DacChannel::do_write(std::uint16_t code) {
    if (channel_ == 2)
        regs_.DHR12R2 = code;
    else
        regs_.DHR12R1 = code;
}

} // namespace board::chip::stm32f373
