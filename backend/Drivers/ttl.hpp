// The two trigger inputs: each edge switches the LED drive in the interrupt
// handler, and a hold-off later the Ticker reports the resulting state.
#pragma once
#include <cstdint>

#include "backend/image_fwd.hpp"
#include "board/ctl.hpp"
#include "board/exti.hpp"
#include "board/periph.hpp"

namespace backend {

class Commands;
class Led;

class Ttl {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        board::Gpio& gpio; // the trigger levels
        board::Exti& exti;
        Led& led;
        Commands& cmds;                 // the channel record
        std::uint8_t& TTL_active_timer; // the Ticker reports the state when it runs out
    };
    explicit Ttl(const Context& b) : b_(b) {}
    static constexpr std::uint8_t kHoldOffPasses = 50;

    void Init_TTL();
    static void EXTI15_10_IRQHandler(void* self);

  private:
    void edge_interrupt();
    void follow_line(std::uint8_t line, bool level, bool allowed);
    Context b_;
};

} // namespace backend
