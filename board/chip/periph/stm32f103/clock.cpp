// 72 MHz from the 8 MHz crystal (PLL x9): AHB and APB2 at 72 MHz, APB1 at
// 36 MHz, the ADC at 12 MHz; flash with two wait states and prefetch.
#include "cortex_m/startup.hpp"
#include "periph/shared/pll_clock.hpp"
#include "regs/stm32f103/rcc.hpp"

namespace board::chip {

void set_clocks() {
    start_pll_clock(9, single_ahb_rcc::CFGR_PPRE1_DIV2 | stm32f103::kCfgrAdcpreDiv6, 2);
}

std::uint32_t core_clock_hz() { return 72'000'000; }

} // namespace board::chip
