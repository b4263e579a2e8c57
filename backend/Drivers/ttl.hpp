// The two trigger inputs: each edge switches the LED drive in the interrupt
// handler, and a hold-off later the Ticker reports the resulting state.
#pragma once
#include <cstdint>

#include "backend/image_fwd.hpp"

namespace backend {

class Ttl {
  public:
    explicit Ttl(Backend& b) : b_(b) {}
    static constexpr std::uint8_t kHoldOffPasses = 50;

    void Init_TTL();
    static void EXTI15_10_IRQHandler(void* self);

  private:
    void edge_interrupt();
    void follow_line(std::uint8_t line, bool level, bool allowed);
    Backend& b_;
};

} // namespace backend
