// STM32F103 window watchdog, and the reset-cause bits of RCC_CSR it sets.
#pragma once
#include <cstddef>

#include "regs/reg.hpp"

namespace board::chip::stm32f103 {

struct WwdgRegs {
    Reg32 CR;  // T[6:0], WDGA
    Reg32 CFR; // W[6:0], WDGTB[1:0], EWI
    Reg32 SR;  // EWIF, write 0 to clear
};
static_assert(offsetof(WwdgRegs, SR) == 0x08);

inline constexpr std::uint32_t kWwdgCrT = 0x7Fu;
inline constexpr std::uint32_t kWwdgCrWdga = 1u << 7;
inline constexpr std::uint32_t kWwdgCfrWindowOpen = 0x7Fu; // W: reload allowed at any count
inline constexpr unsigned kWwdgCfrWdgtbShift = 7;
inline constexpr std::uint32_t kWwdgCfrEwi = 1u << 9;
inline constexpr std::uint32_t kWwdgSrEwif = 1u << 0;

inline constexpr std::uint32_t kRccCsrRmvf = 1u << 24;
inline constexpr std::uint32_t kRccCsrWwdgrstf = 1u << 30;
inline constexpr std::uintptr_t kRccCsrAddress = 0x40021000 + 0x24;

inline WwdgRegs& wwdg() { return block_at<WwdgRegs>(0x40002C00); }
inline Reg32& rcc_csr() { return *reinterpret_cast<Reg32*>(kRccCsrAddress); }

} // namespace board::chip::stm32f103
