// What every image's start-up on its chip shares: interrupt priorities and
// routes from a vector to a driver's handler, the EXTI vectors of the lines, and the call
// that hands the reset thread to the kernel.
#pragma once
#include <cstdint>

#include "board_tables.hpp"
#include "cortex_m/ctl_chip.hpp"
#include "periph/shared/exti_lines.hpp"

extern "C" std::uint32_t __handler_stack_top[];

namespace board::chip {

// Routes interrupt `irq` to `Handler` of `driver`.
template <auto Handler, class Driver>
void route_irq(ChipCtl& ctl, int irq, Driver& driver) {
    ctl.attach_irq(
        irq, [](void* d) { (static_cast<Driver*>(d)->*Handler)(); }, &driver);
}

// The EXTI vectors: lines 0 to 4 one each, 5 to 9 and 10 to 15 shared. The
// numbers are the same on the three families.
struct ExtiVector {
    int irq;
    std::uint8_t first, last;
};
inline constexpr ExtiVector kExtiVectors[] = {{6, 0, 0},  {7, 1, 1},  {8, 2, 2},   {9, 3, 3},
                                              {10, 4, 4}, {23, 5, 9}, {40, 10, 15}};

template <std::size_t N = 0>
void route_exti(ChipCtl& ctl, ExtiLines& exti) {
    if constexpr (N < std::size(kExtiVectors)) {
        ctl.attach_irq(
            kExtiVectors[N].irq,
            [](void* e) {
                static_cast<ExtiLines*>(e)->irq(kExtiVectors[N].first, kExtiVectors[N].last);
            },
            &exti);
        route_exti<N + 1>(ctl, exti);
    }
}

// Gives each interrupt of the board its priority before a driver attaches it.
inline void set_priorities(ChipCtl& ctl, std::span<const boards::IrqPriority> table) {
    for (const boards::IrqPriority& p : table)
        ctl.set_irq_priority(p.irq, ChipCtl::priority(p.preemption, p.sub));
}

// Sets the bits of a clock-enable register.
inline void enable(Reg32& enr, std::uint32_t bits) { enr = enr | bits; }

template <class Image>
[[noreturn]] void run_image(ChipCtl& ctl, Image& image) {
    ctl.run_reset(&Image::reset_entry, &image, __handler_stack_top);
}

} // namespace board::chip
