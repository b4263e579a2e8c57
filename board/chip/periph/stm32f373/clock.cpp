// 72 MHz from the 12 MHz crystal (PLL x6): AHB and APB2 at 72 MHz, APB1 at
// 36 MHz, ADC1 at 12 MHz, the sigma-delta converters at 6 MHz; flash with two
// wait states and prefetch. The emulated Cortex-M4F
// board (netduinoplus2) has no clock controller here and runs at 168 MHz.
#include "cortex_m/startup.hpp"
#include "periph/shared/pll_clock.hpp"
#include "regs/stm32f373/rcc.hpp"

namespace board::chip {

#ifdef QV_CHIP_QEMU
void set_clocks() {}
std::uint32_t core_clock_hz() { return 168'000'000; }
#else
void set_clocks() {
    start_pll_clock(6,
                    single_ahb_rcc::CFGR_PPRE1_DIV2 | stm32f373::kCfgrAdcpreDiv6 |
                        stm32f373::kCfgrSdpreDiv12,
                    2);
}
std::uint32_t core_clock_hz() { return 72'000'000; }
#endif

} // namespace board::chip
