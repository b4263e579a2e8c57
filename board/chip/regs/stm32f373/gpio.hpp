// STM32F373 GPIO ports A to F on AHB2, 0x400 apart.
#pragma once
#include "regs/shared/gpio_af.hpp"

namespace board::chip::stm32f373 {

inline constexpr int kGpioPorts = 6;
inline constexpr std::uintptr_t kGpioABase = 0x48000000;
inline GpioAfRegs& gpio(int port_index) {
    return block_at<GpioAfRegs>(kGpioABase + 0x400u * port_index);
}

} // namespace board::chip::stm32f373
