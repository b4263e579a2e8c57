// The GPIO seam on the STM32F103's ports, where each pin has a 4-bit mode and
// configuration field and the alternate functions are fixed by the chip's
// (remap) wiring. The board's table says for each pin the map names
// "alternate" what it is: a peripheral's output, open-drain output, input,
// or a converter's analogue pin.
#pragma once
#include <span>

#include "board/periph.hpp"
#include "periph/shared/bsrr_port.hpp"
#include "regs/stm32f103/gpio.hpp"

namespace board::chip::stm32f103 {

struct AltPin {
    enum Kind : std::uint8_t { output, open_drain, input, analog };
    Pin pin;
    Kind kind;
};

class PinGpio final : public Gpio {
  public:
    // `ports` has one block a port from A on, null where the chip has none.
    PinGpio(std::span<GpioRegs* const> ports, std::span<const AltPin> alternates)
        : ports_(ports), alternates_(alternates) {}

    // Puts every pin of the board's table on its function (the chip's pin
    // configuration at start-up); the image's own modes come after.
    void apply_table() {
        for (const AltPin& a : alternates_) do_mode(a.pin, PinMode::alternate);
    }

  private:
    void do_mode(Pin p, PinMode m) override;
    void do_write(Pin p, bool high) override;
    bool do_read(Pin p) override;
    void do_write_port(char port, std::uint16_t keep, std::uint16_t value) override;

    GpioRegs* port(char letter) const { return port_of(ports_, letter); }
    bool alternate_config(Pin p, std::uint32_t& config) const;

    std::span<GpioRegs* const> ports_;
    std::span<const AltPin> alternates_;
};

} // namespace board::chip::stm32f103
