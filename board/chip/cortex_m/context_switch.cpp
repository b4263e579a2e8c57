// The task switch. PendSV runs at the lowest priority, so it always returns
// to thread mode: it pushes the outgoing task's r4 to r11 and EXC_RETURN on
// that task's process stack (and s16 to s31 when the task's frame holds FPU
// state), lets the kernel choose the next task, and pops that task's words.
#include "core_regs.hpp"
#include "ctl_chip.hpp"

extern "C" std::uint32_t* qv_switch_context(std::uint32_t* saved_sp) {
    return board::chip::ChipCtl::running().switch_context(saved_sp);
}

extern "C" [[gnu::naked]] void PendSV_Handler() {
    asm volatile("mrs r0, psp\n"
                 "isb\n"
#if defined(__ARM_FP)
                 "tst lr, #0x10\n"
                 "it eq\n"
                 "vstmdbeq r0!, {s16-s31}\n"
#endif
                 "stmdb r0!, {r4-r11, lr}\n"
                 "cpsid i\n"
                 "bl qv_switch_context\n"
                 "cpsie i\n"
                 "ldmia r0!, {r4-r11, lr}\n"
#if defined(__ARM_FP)
                 "tst lr, #0x10\n"
                 "it eq\n"
                 "vldmiaeq r0!, {s16-s31}\n"
#endif
                 "msr psp, r0\n"
                 "isb\n"
                 "bx lr\n");
}

extern "C" void SysTick_Handler() { board::chip::ChipCtl::running().on_systick(); }
