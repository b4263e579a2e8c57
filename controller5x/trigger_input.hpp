// The trigger input on PF0: its edge interrupt (line 0, both edges) and the
// lower-half task that makes the selected LEDs follow the input's level.
// The interrupt only marks the edge and wakes the task; the task reads the
// level itself, so a burst of edges before it runs ends in the last level.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "board/exti.hpp"
#include "board/periph.hpp"

namespace controller5x {

class Housekeeping;
class LedDrive;

class TriggerInput {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        board::Exti& exti;
        board::Gpio& gpio;
        LedDrive& drive;
        Housekeeping& hk;
        board::CTL_EVENT_SET_t& irq_events;
    };
    explicit TriggerInput(const Context& c) : c_(c) {}

    // `TTL_events` bits: 7 a trigger event for the state report, 5 an edge
    // waiting for the lower half. Bit 4 is cleared with them; nothing in this
    // image sets it.
    static constexpr std::uint8_t kReportDue = 0x80;
    static constexpr std::uint8_t kEdgeWaiting = 0x20;
    static constexpr std::uint8_t kSpare = 0x10;
    static constexpr std::uint8_t kLine = 0; // the EXTI line PF0 is routed to

    // `Init_TTL`: PF0 to line 0, interrupting on both edges.
    void Init_TTL();
    static void EXTI0_IRQHandler(void* self);
    static void IRQ0_Lower_task_code(void* self);

  private:
    void edge_interrupt();
    void follow_level();
    Context c_;
};

} // namespace controller5x
