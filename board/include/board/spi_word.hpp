// An SPI master sending 16-bit words on its transmit line only (a chip that
// listens and never answers). Chip select is a GPIO pin the image drives.
#pragma once
#include <cstdint>

namespace board {

struct SpiWordConfig {
    std::uint16_t clock_divider = 256;
    bool clock_idle_high = false;
    bool second_edge = false;
    bool msb_first = true;
};

class SpiWord {
  public:
    void init(const SpiWordConfig& c) { do_init(c); }
    // Puts one word into the data register; ignored while the bus is busy.
    void write(std::uint16_t word) { do_write(word); }
    bool busy() { return do_busy(); }

  protected:
    ~SpiWord() = default;
    virtual void do_init(const SpiWordConfig& c) = 0;
    virtual void do_write(std::uint16_t word) = 0;
    virtual bool do_busy() = 0;
};

} // namespace board
