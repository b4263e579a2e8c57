// The Exti seam on the external interrupt controller: a line takes its port
// from the selector register (SYSCFG or AFIO), its edges from the trigger
// registers, and is unmasked once routed.
#pragma once
#include <array>

#include "board/exti.hpp"
#include "periph/shared/irq_slot.hpp"
#include "regs/shared/exti.hpp"

namespace board::chip {

class ExtiLines final : public Exti {
  public:
    ExtiLines(ExtiRegs& regs, ExtiSelectRegs& select) : regs_(regs), select_(select) {}
    // The vector of lines `first` to `last` (one line, or a shared group):
    // runs the handler attached to the lowest pending line of the group; a
    // pending line without a handler is cleared so that it cannot hold the
    // vector.
    void irq(std::uint8_t first, std::uint8_t last);

  private:
    void do_route(Pin pin, ExtiEdges edges) override;
    void do_attach_irq(std::uint8_t first, std::uint8_t last, IrqHandler h, void* context) override;
    bool do_pending(std::uint8_t line) override { return ((regs_.PR >> line) & 1u) != 0; }
    void do_clear_pending(std::uint8_t line) override { regs_.PR = 1u << line; }

    ExtiRegs& regs_;
    ExtiSelectRegs& select_;
    std::array<IrqSlot, kLines> slots_{};
};

} // namespace board::chip
