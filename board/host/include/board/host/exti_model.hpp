// The external interrupt lines of a host MCU. The world drives an input
// through this model; an edge that a routed line listens for sets the line's
// pending bit and raises the group's interrupt at that very instant.
#pragma once
#include <array>
#include <cstdint>

#include "board/exti.hpp"
#include "board/host/ctl_host.hpp"
#include "board/host/gpio_model.hpp"

namespace board::host {

class ExtiModel final : public Exti {
  public:
    ExtiModel(HostCtl& kernel, GpioModel& gpio) : kernel_(kernel), gpio_(gpio) {}
    ExtiModel(const ExtiModel&) = delete;
    ExtiModel& operator=(const ExtiModel&) = delete;

    // Applies a level to an input pin, as the outside world does.
    void drive_input(Pin pin, bool high);
    std::uint64_t interrupts() const { return interrupts_; }

  private:
    struct Line {
        bool routed = false;
        char port = 0;
        ExtiEdges edges = ExtiEdges::both;
        bool pending = false;
        IrqHandler handler = nullptr;
        void* context = nullptr;
    };
    void do_route(Pin pin, ExtiEdges edges) override;
    void do_attach_irq(std::uint8_t first, std::uint8_t last, IrqHandler h, void* context) override;
    bool do_pending(std::uint8_t line) override { return lines_[line].pending; }
    void do_clear_pending(std::uint8_t line) override { lines_[line].pending = false; }

    HostCtl& kernel_;
    GpioModel& gpio_;
    std::array<Line, kLines> lines_{};
    std::uint64_t interrupts_ = 0;
};

} // namespace board::host
