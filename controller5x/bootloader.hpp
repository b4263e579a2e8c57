// Hand-over to the chip's built-in system bootloader from a monitor-mode
// port: the bootloader's version line, the interfaces it must not hear
// released, then the jump. There is no way back but a reset.
#pragma once
#include <cstdint>

#include "port.hpp"

namespace controller5x {

class Controller5x;

class Bootloader {
  public:
    explicit Bootloader(Controller5x& c) : c_(c) {}

    std::uint32_t sys_bootloader = 0;

    void bootloader(Port stream, char mode);
    void usart1_off();
    void usart3_off();
    void can_off();
    void usb_off();

  private:
    Controller5x& c_;
};

} // namespace controller5x
