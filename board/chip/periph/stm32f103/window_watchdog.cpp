#include "periph/stm32f103/window_watchdog.hpp"

namespace board::chip::stm32f103 {

void WindowWatchdog::do_start(std::uint8_t counter) {
    regs_.SR = 0;
    regs_.CFR = kWwdgCfrEwi | (kPrescalerBits << kWwdgCfrWdgtbShift) | kWwdgCfrWindowOpen;
    regs_.CR = kWwdgCrWdga | (counter & kWwdgCrT);
}

// Before the watchdog runs there is nothing to reload: writing the counter
// with WDGA would start it.
void WindowWatchdog::do_reload(std::uint8_t counter) {
    if ((regs_.CR & kWwdgCrWdga) == 0) return;
    regs_.CR = kWwdgCrWdga | (counter & kWwdgCrT);
}

// RMVF clears every reset-cause flag, as the next start needs.
bool WindowWatchdog::do_take_reset_flag() {
    const bool was = (rcc_csr_ & kRccCsrWwdgrstf) != 0;
    rcc_csr_ = rcc_csr_ | kRccCsrRmvf;
    return was;
}

void WindowWatchdog::irq() {
    regs_.SR = 0;
    slot_.call();
}

} // namespace board::chip::stm32f103
