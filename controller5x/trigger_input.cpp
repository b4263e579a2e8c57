/*
 * Mirrors the level of one input pin onto the selected LEDs, split between a short interrupt half
 * and a task that sleeps until it is woken. The halves share TTL_events, which holds what is still
 * to be done, and irq_events, which carries the wake-up.
 */
#include "trigger_input.hpp"

#include "board5x.hpp"
#include "controller5x.hpp" // the task entry starts from the image

namespace controller5x {

void TriggerInput::Init_TTL() {
    c_.exti.route(pins::TriggerIn, board::ExtiEdges::both);
    c_.exti.attach_irq(kLine, kLine, &TriggerInput::EXTI0_IRQHandler, this);
}

void TriggerInput::EXTI0_IRQHandler(void* self) {
    static_cast<TriggerInput*>(self)->edge_interrupt();
}

void TriggerInput::edge_interrupt() {
    c_.ctl.ctl_enter_isr();
    if (c_.exti.pending(kLine)) {
        c_.hk.TTL_events = static_cast<std::uint8_t>(c_.hk.TTL_events | kEdgeWaiting);
        // Cleared before the task is woken and reads the pin, so a later edge raises the interrupt
        // again.
        c_.exti.clear_pending(kLine);
        c_.ctl.ctl_events_set_clear(&c_.irq_events, Variant::kTriggerEvent, 0);
    }
    c_.ctl.ctl_exit_isr();
}

void TriggerInput::IRQ0_Lower_task_code(void* self) {
    TriggerInput& t = static_cast<Controller5x*>(self)->trigger;
    for (;;) {
        t.c_.ctl.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &t.c_.irq_events,
                                 Variant::kTriggerEvent, board::CTL_TIMEOUT_NONE, 0);
        t.follow_level();
    }
}

// With interrupts masked, so that an edge arriving meanwhile stays marked
// for the next pass instead of being cleared unseen.
void TriggerInput::follow_level() {
    std::uint8_t& events = c_.hk.TTL_events;
    const int was = c_.ctl.ctl_global_interrupts_set(0);
    // Set on each wake-up, even when no edge is waiting, and not cleared here.
    events = static_cast<std::uint8_t>(events | kReportDue);
    if (events & kEdgeWaiting) {
        if (c_.gpio.read(pins::TriggerIn))
            c_.drive.turn_Sel_LEDs_On();
        else
            c_.drive.turn_Sel_LEDs_Off();
        events = static_cast<std::uint8_t>(events & ~kEdgeWaiting);
    }
    events = static_cast<std::uint8_t>(events & ~kSpare);
    // Puts back the earlier mask state instead of simply enabling, so a caller that had interrupts
    // masked keeps them masked.
    c_.ctl.ctl_global_interrupts_set(was);
}

} // namespace controller5x
