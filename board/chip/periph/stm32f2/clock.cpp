// 120 MHz from the 8 MHz crystal: PLL /8 x240 /2, 48 MHz for USB (/5);
// APB1 at 30 MHz, APB2 at 60 MHz; flash with three wait states, prefetch and
// both caches. The emulated netduino2 has no clock controller: it runs at
// 120 MHz as it is.
#include "periph/stm32f2/clock.hpp"
#include "cortex_m/startup.hpp"
#include "regs/stm32f2/rcc.hpp"

namespace board::chip {

void set_clocks() {
#ifndef QV_CHIP_QEMU
    using namespace stm32f2;
    auto& r = rcc_regs();
    r.CR = r.CR | rcc::CR_HSEON;
    while ((r.CR & rcc::CR_HSERDY) == 0) {
    }
    flash_regs().ACR = 3u | flash::ACR_PRFTEN | flash::ACR_ICEN | flash::ACR_DCEN;
    r.CFGR = rcc::CFGR_PPRE1_DIV4 | rcc::CFGR_PPRE2_DIV2;
    r.PLLCFGR = rcc::pllcfgr(8, 240, 2, 5) | rcc::PLLCFGR_PLLSRC_HSE;
    r.CR = r.CR | rcc::CR_PLLON;
    while ((r.CR & rcc::CR_PLLRDY) == 0) {
    }
    r.CFGR = r.CFGR | rcc::CFGR_SW_PLL;
    while ((r.CFGR & rcc::CFGR_SWS_MASK) != rcc::CFGR_SWS_PLL) {
    }
#endif
}

std::uint32_t core_clock_hz() { return stm32f2::kCoreHz; }

} // namespace board::chip
