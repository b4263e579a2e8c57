// A window watchdog on the host board: its 7-bit counter runs down one count
// per period from where the firmware last set it; at 0x40 it raises its
// early-warning interrupt, and one count later, unless reloaded, it resets
// the chip. Starting or reloading it with bit 6 clear resets at once. The
// reset itself is the owner's (the machine rebuilds the chip); the model
// keeps the reset-cause flag the firmware reads at its next start.
#pragma once
#include <cstdint>
#include <functional>

#include "board/ctl.hpp"
#include "board/watchdog.hpp"
#include "sim/event_queue.hpp"

namespace sim {

class WindowWatchdog final : public board::Watchdog, private EventHandler {
  public:
    // PCLK1 36 MHz / 4096 / 8: 910.2 us a count, 57 ms from 0x7F to the warning.
    static constexpr Nanos kCountPeriod = 910'222;

    // `reset_flag`: whether the start this chip is making comes from the watchdog.
    WindowWatchdog(EventQueue& clock, board::Ctl& kernel, std::function<void()> on_reset,
                   bool reset_flag);
    ~WindowWatchdog();
    WindowWatchdog(const WindowWatchdog&) = delete;
    WindowWatchdog& operator=(const WindowWatchdog&) = delete;

    bool running() const { return running_; }
    std::uint64_t early_warnings() const { return early_warnings_; }

  private:
    void do_start(std::uint8_t counter) override;
    void do_reload(std::uint8_t counter) override;
    std::uint8_t do_counter() override;
    void do_attach_early_warning(board::IrqHandler h, void* context) override {
        handler_ = h;
        context_ = context;
    }
    bool do_take_reset_flag() override;
    void on_event(std::uint64_t arg) override;
    void set(std::uint8_t counter);

    EventQueue& clock_;
    board::Ctl& kernel_;
    std::function<void()> on_reset_;
    bool reset_flag_;
    bool running_ = false;
    bool reset_requested_ = false;
    std::uint8_t counter_ = 0x7F;
    Nanos set_at_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t early_warnings_ = 0;
    board::IrqHandler handler_ = nullptr;
    void* context_ = nullptr;
};

} // namespace sim
