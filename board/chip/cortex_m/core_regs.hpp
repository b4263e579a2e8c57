// The Cortex-M core's own registers (system control space): NVIC, SCB,
// SysTick and the FPU's context control, named as the architecture manual
// names them. The same on every chip of the three families.
#pragma once
#include <cstdint>

namespace board::chip {

using Reg32 = volatile std::uint32_t;
using Reg8 = volatile std::uint8_t;

struct SysTickRegs {
    Reg32 CTRL; // 0xE000E010
    Reg32 LOAD;
    Reg32 VAL;
    Reg32 CALIB;
};
inline constexpr std::uint32_t kSysTickEnable = 1u << 0;
inline constexpr std::uint32_t kSysTickInterrupt = 1u << 1;
inline constexpr std::uint32_t kSysTickProcessorClock = 1u << 2;

struct NvicRegs {
    Reg32 ISER[8]; // 0xE000E100
    std::uint32_t reserved0[24];
    Reg32 ICER[8]; // 0xE000E180
    std::uint32_t reserved1[24];
    Reg32 ISPR[8]; // 0xE000E200
    std::uint32_t reserved2[24];
    Reg32 ICPR[8]; // 0xE000E280
    std::uint32_t reserved3[24];
    Reg32 IABR[8]; // 0xE000E300
    std::uint32_t reserved4[56];
    Reg8 IPR[240]; // 0xE000E400
};

struct ScbRegs {
    Reg32 CPUID; // 0xE000ED00
    Reg32 ICSR;
    Reg32 VTOR;
    Reg32 AIRCR;
    Reg32 SCR;
    Reg32 CCR;
    Reg8 SHPR[12]; // system handler priorities, exceptions 4 to 15
    Reg32 SHCSR;
    Reg32 CFSR;
    Reg32 HFSR;
    Reg32 DFSR;
    Reg32 MMFAR;
    Reg32 BFAR;
    Reg32 AFSR;
    std::uint32_t reserved[18];
    Reg32 CPACR; // 0xE000ED88
};
inline constexpr std::uint32_t kIcsrPendSvSet = 1u << 28;
inline constexpr std::uint32_t kAircrVectKey = 0x05FAu << 16;
inline constexpr std::uint32_t kAircrSysResetReq = 1u << 2;

struct FpuRegs {
    Reg32 FPCCR; // 0xE000EF34
    Reg32 FPCAR;
    Reg32 FPDSCR;
};
inline constexpr std::uint32_t kFpccrAspen = 1u << 31; // stack FP state when FP is used
inline constexpr std::uint32_t kFpccrLspen = 1u << 30; // ... lazily, only when the handler uses FP

inline SysTickRegs& systick() { return *reinterpret_cast<SysTickRegs*>(0xE000E010u); }
inline NvicRegs& nvic() { return *reinterpret_cast<NvicRegs*>(0xE000E100u); }
inline ScbRegs& scb() { return *reinterpret_cast<ScbRegs*>(0xE000ED00u); }
inline FpuRegs& fpu() { return *reinterpret_cast<FpuRegs*>(0xE000EF34u); }

// Exception numbers of the system handlers the kernel sets priorities for.
inline constexpr int kPendSvException = 14;
inline constexpr int kSysTickException = 15;
inline void set_system_priority(int exception, std::uint8_t priority) {
    scb().SHPR[exception - 4] = priority;
}

inline void nvic_enable(int irq) { nvic().ISER[irq / 32] = 1u << (irq % 32); }
inline void nvic_disable(int irq) { nvic().ICER[irq / 32] = 1u << (irq % 32); }
inline void nvic_set_priority(int irq, std::uint8_t priority) { nvic().IPR[irq] = priority; }

} // namespace board::chip
