// The SPI baud-rate field of the STM32 families: f_PCLK / 2^(BR + 1).
#pragma once
#include <cstdint>

namespace board::chip {

// BR[2:0] of a clock divider. A divider between two powers of two takes the
// next slower one, so the bus is never clocked faster than asked; dividers
// above 256 take 256.
constexpr std::uint32_t spi_baud_bits(std::uint16_t divider) {
    std::uint32_t br = 0;
    while (br < 7 && (2u << br) < divider) ++br;
    return br;
}

} // namespace board::chip
