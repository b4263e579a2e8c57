// The GPIO seam over ports with alternate-function selectors (STM32F2,
// STM32F373). A pin's alternate function is the board's: the pin map names
// a pin "alternate" and the board's table says which function (or the
// analogue mode of a converter pin) it takes.
#pragma once
#include <cstddef>
#include <span>

#include "board/periph.hpp"
#include "periph/shared/bsrr_port.hpp"
#include "regs/shared/gpio_af.hpp"

namespace board::chip {

struct AltPin {
    static constexpr std::uint8_t kAnalog = 0xFF;
    Pin pin;
    std::uint8_t function; // AF0 to AF15, or kAnalog
    // A peripheral's input (a receive line): an input mode the image asks
    // for keeps the pin on its function and takes only the pull, as an input
    // pin of a port without selectors feeds its peripheral.
    bool input = false;
};

class AfGpio final : public Gpio {
  public:
    // `ports` has one block a port from A on, null where the chip has none.
    AfGpio(std::span<GpioAfRegs* const> ports, std::span<const AltPin> alternates)
        : ports_(ports), alternates_(alternates) {}

    // Puts every pin of the board's table on its function (the chip's pin
    // multiplexing at start-up); the image's own modes come after.
    void apply_table();

  private:
    void do_mode(Pin p, PinMode m) override;
    void do_write(Pin p, bool high) override;
    bool do_read(Pin p) override;
    void do_write_port(char port, std::uint16_t keep, std::uint16_t value) override;

    GpioAfRegs* port(char letter) const { return port_of(ports_, letter); }
    const AltPin* alternate_of(Pin p) const;
    void set_mode(GpioAfRegs& g, Pin p, std::uint32_t moder, std::uint32_t pupdr,
                  const AltPin* function);

    std::span<GpioAfRegs* const> ports_;
    std::span<const AltPin> alternates_;
};

} // namespace board::chip
