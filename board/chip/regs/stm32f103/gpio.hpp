// STM32F103 GPIO ports A to G on APB2: a 4-bit mode and configuration field a
// pin in CRL (pins 0-7) and CRH (pins 8-15).
#pragma once
#include <cstddef>

#include "regs/reg.hpp"

namespace board::chip::stm32f103 {

struct GpioRegs {
    Reg32 CR[2]; // CRL, CRH
    Reg32 IDR;
    Reg32 ODR;
    Reg32 BSRR;
    Reg32 BRR;
    Reg32 LCKR;
};
static_assert(offsetof(GpioRegs, BSRR) == 0x10 && offsetof(GpioRegs, LCKR) == 0x18);

// CNF[1:0] MODE[1:0] of one pin.
inline constexpr std::uint32_t kGpioAnalog = 0b0000;
inline constexpr std::uint32_t kGpioInputFloating = 0b0100;
inline constexpr std::uint32_t kGpioInputPull = 0b1000;      // up or down by the ODR bit
inline constexpr std::uint32_t kGpioOutputPushPull = 0b0011; // 50 MHz
inline constexpr std::uint32_t kGpioAltPushPull = 0b1011;
inline constexpr std::uint32_t kGpioAltOpenDrain = 0b1111;

inline constexpr int kGpioPorts = 7;
inline constexpr std::uintptr_t kGpioABase = 0x40010800;
inline GpioRegs& gpio(int port_index) {
    return block_at<GpioRegs>(kGpioABase + 0x400u * port_index);
}

} // namespace board::chip::stm32f103
