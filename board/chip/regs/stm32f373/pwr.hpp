// STM32F373 power controller: the analogue supplies of the sigma-delta
// converters are switched in PWR_CR.
#pragma once
#include <cstddef>

#include "regs/reg.hpp"

namespace board::chip::stm32f373 {

struct PwrRegs {
    Reg32 CR;
    Reg32 CSR;
};
static_assert(offsetof(PwrRegs, CSR) == 0x04);

// SDADC1EN to SDADC3EN.
constexpr std::uint32_t pwr_cr_sdadc_enable(unsigned converter) { return 1u << (7 + converter); }

inline PwrRegs& pwr() { return block_at<PwrRegs>(0x40007000); }

} // namespace board::chip::stm32f373
