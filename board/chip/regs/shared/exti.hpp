// The external interrupt controller's lines 0 to 22, and the four port
// selectors of lines 0 to 15 (SYSCFG_EXTICR on the STM32F2 and STM32F373,
// AFIO_EXTICR on the STM32F1; at offset 0x08 of that block on all three).
#pragma once
#include <cstddef>

#include "regs/reg.hpp"

namespace board::chip {

struct ExtiRegs {
    Reg32 IMR;
    Reg32 EMR;
    Reg32 RTSR;
    Reg32 FTSR;
    Reg32 SWIER;
    Reg32 PR; // write 1 to clear
};
static_assert(offsetof(ExtiRegs, PR) == 0x14);

// The block that holds the EXTICR registers, from its base.
struct ExtiSelectRegs {
    Reg32 CFGR1;     // SYSCFG_MEMRMP / SYSCFG_CFGR1 / AFIO_EVCR
    Reg32 CFGR2;     // SYSCFG_PMC / SYSCFG_RCR / AFIO_MAPR
    Reg32 EXTICR[4]; // 4 bits a line: the port (0 = A)
};
static_assert(offsetof(ExtiSelectRegs, EXTICR) == 0x08);

} // namespace board::chip
