// A window watchdog on the host board: its 7-bit counter runs down one count
// per period from where the firmware last set it; at 0x40 it raises its
// early-warning interrupt, and one count later, unless reloaded, it resets
// the chip. Starting or reloading it with bit 6 clear resets at once. The
// reset itself is the owner's (the machine rebuilds the chip); the model
// keeps the reset-cause flag the firmware reads at its next start.
#pragma once
#include <cstdint>
#include <functional>

#include "board/host/ctl_host.hpp"
#include "board/watchdog.hpp"
#include "sim/event_queue.hpp"

namespace board::host {

class WatchdogModel final : public Watchdog, private sim::EventHandler {
  public:
    // PCLK1 36 MHz / 4096 / 8: 910.2 us a count, 57 ms from 0x7F to the warning.
    static constexpr sim::Nanos kCountPeriod = 910'222;

    // `reset_flag`: whether the start this chip is making comes from the watchdog.
    WatchdogModel(sim::EventQueue& clock, HostCtl& kernel, std::function<void()> on_reset,
                  bool reset_flag);
    ~WatchdogModel();
    WatchdogModel(const WatchdogModel&) = delete;
    WatchdogModel& operator=(const WatchdogModel&) = delete;

    bool running() const { return running_; }
    std::uint64_t early_warnings() const { return early_warnings_; }

  private:
    void do_start(std::uint8_t counter) override;
    void do_reload(std::uint8_t counter) override;
    std::uint8_t do_counter() override;
    void do_attach_early_warning(IrqHandler h, void* context) override {
        handler_ = h;
        context_ = context;
    }
    bool do_take_reset_flag() override;
    void on_event(std::uint64_t arg) override;
    void set(std::uint8_t counter);

    sim::EventQueue& clock_;
    HostCtl& kernel_;
    std::function<void()> on_reset_;
    bool reset_flag_;
    bool running_ = false;
    bool reset_requested_ = false;
    std::uint8_t counter_ = 0x7F;
    sim::Nanos set_at_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t early_warnings_ = 0;
    IrqHandler handler_ = nullptr;
    void* context_ = nullptr;
};

} // namespace board::host
