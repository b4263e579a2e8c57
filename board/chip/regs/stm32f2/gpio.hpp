// STM32F2 GPIO ports A to I on AHB1, 0x400 apart.
#pragma once
#include "regs/shared/gpio_af.hpp"

namespace board::chip::stm32f2 {

inline constexpr int kGpioPorts = 9;
inline constexpr std::uintptr_t kGpioABase = 0x40020000;
inline GpioAfRegs& gpio(int port_index) {
    return block_at<GpioAfRegs>(kGpioABase + 0x400u * port_index);
}

} // namespace board::chip::stm32f2
