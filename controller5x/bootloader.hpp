// Hand-over to the chip's built-in system bootloader from a monitor-mode
// port: the bootloader's version line, the interfaces it must not hear
// released, then the jump. There is no way back but a reset.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "board/system.hpp"
#include "port.hpp"

namespace controller5x {

class Bootloader {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        board::Gpio& gpio;
        board::SystemCore& core;
    };
    explicit Bootloader(const Context& c) : c_(c) {}

    std::uint32_t sys_bootloader = 0;

    void bootloader(Port stream, char mode);
    void usart1_off();
    void usart3_off();
    void can_off();
    void usb_off();
    // `reboot` (mode 0): a system reset as the interrupt controller gives it.
    void reboot(int mode);

  private:
    Context c_;
};

} // namespace controller5x
