// The bus clocks set_clocks leaves on an STM32F2.
#pragma once
#include <cstdint>

namespace board::chip::stm32f2 {

inline constexpr std::uint32_t kCoreHz = 120'000'000;
inline constexpr std::uint32_t kApb1Hz = kCoreHz / 4;
inline constexpr std::uint32_t kApb2Hz = kCoreHz / 2;

} // namespace board::chip::stm32f2
