// External interrupt lines as an image reaches them: a GPIO input routed to
// its line, edge selection, the pending bits and the shared handler of a
// group of lines.
#pragma once
#include <cstdint>

#include "board/periph.hpp"

namespace board {

enum class ExtiEdges : std::uint8_t { rising, falling, both };

class Exti {
  public:
    static constexpr std::uint8_t kLines = 16;
    // Routes `pin` to line pin.num (one port per line) in interrupt mode.
    void route(Pin pin, ExtiEdges edges) {
        if (Gpio::valid(pin)) do_route(pin, edges);
    }
    // The handler shared by lines `first` to `last`.
    void attach_irq(std::uint8_t first, std::uint8_t last, IrqHandler h, void* context) {
        if (first <= last && last < kLines) do_attach_irq(first, last, h, context);
    }
    bool pending(std::uint8_t line) { return line < kLines && do_pending(line); }
    void clear_pending(std::uint8_t line) {
        if (line < kLines) do_clear_pending(line);
    }

  protected:
    ~Exti() = default;
    virtual void do_route(Pin pin, ExtiEdges edges) = 0;
    virtual void do_attach_irq(std::uint8_t first, std::uint8_t last, IrqHandler h,
                               void* context) = 0;
    virtual bool do_pending(std::uint8_t line) = 0;
    virtual void do_clear_pending(std::uint8_t line) = 0;
};

} // namespace board
