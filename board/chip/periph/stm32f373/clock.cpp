// 72 MHz from the 12 MHz crystal (PLL x6): AHB and APB2 at 72 MHz, APB1 at
// 36 MHz; flash with two wait states and prefetch.
#include "cortex_m/startup.hpp"
#include "regs/stm32f373/rcc.hpp"

namespace board::chip {

void set_clocks() {
    using namespace stm32f373;
    auto& r = rcc_regs();
    r.CR = r.CR | rcc::CR_HSEON;
    while ((r.CR & rcc::CR_HSERDY) == 0) {
    }
    flash_regs().ACR = 2u | flash::ACR_PRFTBE;
    r.CFGR = rcc::CFGR_PPRE1_DIV2 | rcc::CFGR_PLLSRC_HSE | rcc::cfgr_pllmul(6);
    r.CR = r.CR | rcc::CR_PLLON;
    while ((r.CR & rcc::CR_PLLRDY) == 0) {
    }
    r.CFGR = r.CFGR | rcc::CFGR_SW_PLL;
    while ((r.CFGR & rcc::CFGR_SWS_MASK) != rcc::CFGR_SWS_PLL) {
    }
}

std::uint32_t core_clock_hz() { return 72'000'000; }

} // namespace board::chip
