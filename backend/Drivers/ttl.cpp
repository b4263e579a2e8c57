#include "backend/Drivers/ttl.hpp"

#include "backend/CommandParser/commands.hpp"
#include "backend/MiscFunctions/led.hpp"
#include "backend/board_bak.hpp"

namespace backend {

void Ttl::Init_TTL() {
    b_.exti.route(pins::Trigger1, board::ExtiEdges::both);
    b_.exti.route(pins::Trigger2, board::ExtiEdges::both);
    b_.exti.attach_irq(10, 15, &Ttl::EXTI15_10_IRQHandler, this);
}

void Ttl::EXTI15_10_IRQHandler(void* self) { static_cast<Ttl*>(self)->edge_interrupt(); }

// A high level switches the drive on where `allowed`, a low one always off.
// The DAC keeps the code of the last level command.
void Ttl::follow_line(std::uint8_t line, bool level, bool allowed) {
    if (!b_.exti.pending(line)) return;
    if (level && allowed) {
        b_.led.enable_LED_drive();
        b_.cmds.set_flag(CH_LED_ON, true);
    } else if (!level) {
        b_.led.disable_LED_drive();
        b_.cmds.set_flag(CH_LED_ON, false);
    }
    b_.exti.clear_pending(line);
}

void Ttl::edge_interrupt() {
    b_.ctl.ctl_enter_isr();
    const Channel_record& ch = b_.cmds.Channel_data;
    const bool lit = ch.LED_level != 0;
    follow_line(pins::kTrigger1Line, b_.gpio.read(pins::Trigger1), lit);
    follow_line(pins::kTrigger2Line, b_.gpio.read(pins::Trigger2), lit && b_.cmds.flag(CH_LED_SEL));
    // The first edge of a burst starts the hold-off; later ones do not restart it.
    if (b_.TTL_active_timer == 0) b_.TTL_active_timer = kHoldOffPasses;
    b_.ctl.ctl_exit_isr();
}

} // namespace backend
