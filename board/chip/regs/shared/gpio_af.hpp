// A GPIO port with a mode register and alternate-function selectors, as the
// STM32F2 and STM32F373 have it (the same block on both).
#pragma once
#include <cstddef>

#include "regs/reg.hpp"

namespace board::chip {

struct GpioAfRegs {
    Reg32 MODER;   // 2 bits a pin: 00 input, 01 output, 10 alternate, 11 analogue
    Reg32 OTYPER;  // 1 bit a pin: open drain
    Reg32 OSPEEDR; // 2 bits a pin
    Reg32 PUPDR;   // 2 bits a pin: 00 none, 01 pull-up, 10 pull-down
    Reg32 IDR;
    Reg32 ODR;
    Reg32 BSRR; // low half sets, high half resets
    Reg32 LCKR;
    Reg32 AFR[2]; // AFRL (pins 0-7), AFRH (pins 8-15): 4 bits a pin
};
static_assert(offsetof(GpioAfRegs, BSRR) == 0x18 && offsetof(GpioAfRegs, AFR) == 0x20);

inline constexpr std::uint32_t kModerInput = 0b00;
inline constexpr std::uint32_t kModerOutput = 0b01;
inline constexpr std::uint32_t kModerAlternate = 0b10;
inline constexpr std::uint32_t kModerAnalog = 0b11;
inline constexpr std::uint32_t kPupdrNone = 0b00;
inline constexpr std::uint32_t kPupdrUp = 0b01;
inline constexpr std::uint32_t kPupdrDown = 0b10;
inline constexpr std::uint32_t kOspeedrFast = 0b10;

} // namespace board::chip
