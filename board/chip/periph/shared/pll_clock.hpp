// Starts the crystal, the PLL at `pllmul` times it and switches the system
// clock to it, with the flash's wait states set first (the chips with one
// AHB bus). `cfgr` holds the bus prescalers.
#pragma once
#include <cstdint>

#include "regs/shared/rcc_single_ahb.hpp"

namespace board::chip {

inline void start_pll_clock(unsigned pllmul, std::uint32_t cfgr, std::uint32_t flash_wait_states) {
    using namespace single_ahb_rcc;
    auto& r = single_ahb_rcc_regs();
    r.CR = r.CR | CR_HSEON;
    while ((r.CR & CR_HSERDY) == 0) {
    }
    single_ahb_flash_regs().ACR = flash_wait_states | single_ahb_flash::ACR_PRFTBE;
    r.CFGR = cfgr | CFGR_PLLSRC_HSE | cfgr_pllmul(pllmul);
    r.CR = r.CR | CR_PLLON;
    while ((r.CR & CR_PLLRDY) == 0) {
    }
    r.CFGR = r.CFGR | CFGR_SW_PLL;
    while ((r.CFGR & CFGR_SWS_MASK) != CFGR_SWS_PLL) {
    }
}

} // namespace board::chip
