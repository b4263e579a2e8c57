#include "periph/shared/exti_lines.hpp"

namespace board::chip {

void ExtiLines::do_route(Pin pin, ExtiEdges edges) {
    const unsigned line = pin.num;
    const std::uint32_t bit = 1u << line;
    const unsigned shift = (line % 4) * 4;
    Reg32& cr = select_.EXTICR[line / 4];
    cr = (cr & ~(0xFu << shift)) | (static_cast<std::uint32_t>(pin.port - 'A') << shift);
    const bool rising = edges != ExtiEdges::falling;
    const bool falling = edges != ExtiEdges::rising;
    regs_.RTSR = rising ? regs_.RTSR | bit : regs_.RTSR & ~bit;
    regs_.FTSR = falling ? regs_.FTSR | bit : regs_.FTSR & ~bit;
    regs_.PR = bit; // an edge from before the routing is not this line's
    regs_.IMR = regs_.IMR | bit;
}

void ExtiLines::do_attach_irq(std::uint8_t first, std::uint8_t last, IrqHandler h, void* context) {
    for (unsigned line = first; line <= last; ++line) slots_[line].attach(h, context);
}

void ExtiLines::irq(std::uint8_t first, std::uint8_t last) {
    for (unsigned line = first; line <= last && line < kLines; ++line) {
        if (!do_pending(static_cast<std::uint8_t>(line))) continue;
        if (slots_[line].handler == nullptr) {
            regs_.PR = 1u << line;
            continue;
        }
        slots_[line].call();
        return;
    }
}

} // namespace board::chip
