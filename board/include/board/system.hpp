// The chip's core beyond its peripherals: the system memory (where the
// built-in bootloader keeps its vector table and version byte), the last
// word of RAM, the reset request through the interrupt controller, and the
// call into code outside the image. The last two do not return.
#pragma once
#include <cstdint>

namespace board {

class SystemCore {
  public:
    std::uint32_t read_word(std::uint32_t address) { return do_read_word(address); }
    std::uint8_t read_byte(std::uint32_t address) { return do_read_byte(address); }
    void write_word(std::uint32_t address, std::uint32_t value) { do_write_word(address, value); }
    // Writes the reset request (0x05FA0004 with the priority group kept) to
    // the application interrupt and reset control register and waits.
    void system_reset() { do_system_reset(); }
    // Jumps to `address` with the stack, interrupts and clocks as they are.
    void call(std::uint32_t address) { do_call(address); }

  protected:
    ~SystemCore() = default;
    virtual std::uint32_t do_read_word(std::uint32_t address) = 0;
    virtual std::uint8_t do_read_byte(std::uint32_t address) = 0;
    virtual void do_write_word(std::uint32_t address, std::uint32_t value) = 0;
    virtual void do_system_reset() = 0;
    virtual void do_call(std::uint32_t address) = 0;
};

} // namespace board
