// The vector table. Every external interrupt enters one dispatcher, which
// finds its number in IPSR and calls what the seams attached to it; faults
// stop the MCU.
#include <cstdint>

#include "core_regs.hpp"
#include "cpu.hpp"
#include "ctl_chip.hpp"

extern "C" {
extern std::uint32_t __main_stack_top[];
void Reset_Handler();
void PendSV_Handler();
void SysTick_Handler();
}

namespace {

using Vector = void (*)();

void irq_entry() {
    const int irq = static_cast<int>(board::chip::cpu::ipsr() & 0x1FFu) - 16;
    board::chip::ChipCtl::running().dispatch_irq(irq);
}

[[noreturn]] void fault_entry() {
    board::chip::cpu::disable_irqs();
    for (;;) board::chip::cpu::wait_for_interrupt();
}

struct VectorTable {
    std::uint32_t* initial_sp;
    Vector core[15];
    Vector irq[board::chip::ChipCtl::kMaxIrqs];
};

constexpr VectorTable make_table() {
    VectorTable t{};
    t.initial_sp = __main_stack_top;
    t.core[0] = &Reset_Handler;
    for (int i = 1; i < 15; ++i) t.core[i] = &fault_entry; // NMI .. reserved
    t.core[10] = &fault_entry;                             // SVCall
    t.core[13] = &PendSV_Handler;
    t.core[14] = &SysTick_Handler;
    for (auto& v : t.irq) v = &irq_entry;
    return t;
}

} // namespace

[[gnu::section(".isr_vector"), gnu::used]] const VectorTable qv_vector_table = make_table();
