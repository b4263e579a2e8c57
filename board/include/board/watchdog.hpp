// A window watchdog: a 7-bit down-counter that resets the chip when its bit
// 6 clears, with an early-warning interrupt when it reaches 0x40, and the
// reset-cause flag that says whether the last reset came from it.
#pragma once
#include <cstdint>

#include "board/periph.hpp"

namespace board {

class Watchdog {
  public:
    // Starts counting from `counter`; a counter with bit 6 clear resets at once.
    void start(std::uint8_t counter) { do_start(counter); }
    void reload(std::uint8_t counter) { do_reload(counter); }
    std::uint8_t counter() { return do_counter(); }
    void attach_early_warning(IrqHandler h, void* context) { do_attach_early_warning(h, context); }
    // The reset-cause flag; reading it clears it for the next start.
    bool take_reset_flag() { return do_take_reset_flag(); }

  protected:
    ~Watchdog() = default;
    virtual void do_start(std::uint8_t counter) = 0;
    virtual void do_reload(std::uint8_t counter) = 0;
    virtual std::uint8_t do_counter() = 0;
    virtual void do_attach_early_warning(IrqHandler h, void* context) = 0;
    virtual bool do_take_reset_flag() = 0;
};

} // namespace board
