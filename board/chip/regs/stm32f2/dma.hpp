// STM32F2 DMA controllers: eight streams each, every stream choosing one of
// eight request channels.
#pragma once
#include <cstddef>

#include "regs/reg.hpp"

namespace board::chip::stm32f2 {

struct DmaStreamRegs {
    Reg32 CR;
    Reg32 NDTR;
    Reg32 PAR;
    Reg32 M0AR;
    Reg32 M1AR;
    Reg32 FCR;
};

struct DmaRegs {
    Reg32 LISR; // streams 0 to 3
    Reg32 HISR; // streams 4 to 7
    Reg32 LIFCR;
    Reg32 HIFCR;
    DmaStreamRegs S[8];
};
static_assert(sizeof(DmaStreamRegs) == 0x18 && offsetof(DmaRegs, S) == 0x10);

inline constexpr std::uint32_t kDmaSxcrEn = 1u << 0;
inline constexpr std::uint32_t kDmaSxcrDirMemToPeriph = 0b01u << 6;
inline constexpr std::uint32_t kDmaSxcrCirc = 1u << 8;
inline constexpr std::uint32_t kDmaSxcrMinc = 1u << 10;
inline constexpr std::uint32_t kDmaSxcrPsize16 = 0b01u << 11;
inline constexpr std::uint32_t kDmaSxcrMsize16 = 0b01u << 13;
inline constexpr unsigned kDmaSxcrChselShift = 25;
// The six flags of a stream (FEIF, DMEIF, TEIF, HTIF, TCIF) in its quarter of
// LISR/HISR; the quarters start at these bits.
inline constexpr std::uint32_t kDmaStreamFlags = 0x3Du;
inline constexpr unsigned kDmaFlagShift[4] = {0, 6, 16, 22};

inline constexpr std::uintptr_t kDma1 = 0x40026000u, kDma2 = 0x40026400u;
inline DmaRegs& dma1() { return block_at<DmaRegs>(kDma1); }
inline DmaRegs& dma2() { return block_at<DmaRegs>(kDma2); }

} // namespace board::chip::stm32f2
