// The DMA controller with channels (one request line each) of the STM32F1
// and STM32F373: interrupt flags of seven channels and the channels' own
// registers.
#pragma once
#include <cstddef>

#include "regs/reg.hpp"

namespace board::chip {

struct DmaChannelRegs {
    Reg32 CCR;
    Reg32 CNDTR;
    Reg32 CPAR;
    Reg32 CMAR;
    std::uint32_t reserved;
};

struct DmaRegs {
    Reg32 ISR;
    Reg32 IFCR;                // 4 bits a channel, write 1 to clear
    DmaChannelRegs channel[7]; // channel 1 at index 0
};
static_assert(sizeof(DmaChannelRegs) == 0x14 && offsetof(DmaRegs, channel) == 0x08);

inline constexpr std::uint32_t kDmaCcrEn = 1u << 0;
inline constexpr std::uint32_t kDmaCcrCirc = 1u << 5;
inline constexpr std::uint32_t kDmaCcrMinc = 1u << 7;
inline constexpr std::uint32_t kDmaCcrPsize16 = 0b01u << 8;
inline constexpr std::uint32_t kDmaCcrMsize16 = 0b01u << 10;
inline constexpr std::uint32_t kDmaIfcrAll = 0xFu; // of channel 1; shift by 4 a channel

} // namespace board::chip
