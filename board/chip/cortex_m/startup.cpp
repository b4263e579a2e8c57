// What the core runs from reset: the FPU enabled where there is one, the
// clocks set, .data copied from flash, .bss zeroed, the constructors of
// static objects run, then main.
#include <cstdint>

#include "core_regs.hpp"
#include "startup.hpp"

extern "C" {
extern std::uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
int main();
}

extern "C" [[noreturn]] void Reset_Handler() {
#if defined(__ARM_FP)
    // CP10 and CP11 full access; lazy stacking (FPCCR.ASPEN and LSPEN) is
    // the core's reset state.
    board::chip::scb().CPACR = board::chip::scb().CPACR | (0xFu << 20);
    asm volatile("dsb\n isb" ::: "memory");
#endif
    board::chip::set_clocks();
    for (std::uint32_t *src = _sidata, *dst = _sdata; dst < _edata;) *dst++ = *src++;
    for (std::uint32_t* dst = _sbss; dst < _ebss;) *dst++ = 0;
    for (auto** f = __init_array_start; f < __init_array_end; ++f) (*f)();
    main();
    for (;;) {
    }
}
