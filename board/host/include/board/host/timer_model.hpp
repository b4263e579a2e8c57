// The stepper clock of a host MCU: a timer counting up to its period, its
// update events on an exact grid of input-clock cycles from the moment it was
// started, and the counter of those events with its compare interrupt. The
// count is worked out from the grid when it is read; the one world event the
// model keeps pending is the update the compare names, which raises the
// attached interrupt through the kernel at its own virtual time. A clock with
// its compare off costs the world nothing, and moving the compare moves that
// one event in place.
#pragma once
#include <cstdint>

#include "board/host/ctl_host.hpp"
#include "board/periph.hpp"
#include "sim/event_queue.hpp"

namespace board::host {

class TimerModel final : public Timer, private sim::EventHandler {
  public:
    TimerModel(HostCtl& kernel, sim::EventQueue& clock) : kernel_(kernel), clock_(clock) {}
    TimerModel(const TimerModel&) = delete;
    TimerModel& operator=(const TimerModel&) = delete;
    ~TimerModel() { clock_.forget(*this); }

    bool running() const { return running_; }
    std::uint32_t input_clock_hz() const { return clock_hz_; }
    std::uint16_t prescaler() const { return prescaler_; }
    std::uint16_t period() const { return period_; }
    // Update events up to and including now, whether or not they interrupted.
    std::uint64_t updates() const;
    // Compare interrupts raised so far.
    std::uint64_t delivered() const { return delivered_; }
    // Time of the next compare interrupt; 0 when none is pending (stopped or
    // the compare off).
    sim::Nanos next_delivery() const;

  private:
    static constexpr std::uint64_t kNever = ~std::uint64_t{0};

    void do_start(std::uint32_t input_clock_hz, std::uint16_t prescaler,
                  std::uint16_t period) override;
    void do_set_period(std::uint16_t period) override;
    void do_attach_irq(IrqHandler h, void* context) override;
    std::uint32_t do_update_count() override { return static_cast<std::uint32_t>(count()); }
    void do_interrupt_at(std::uint32_t count) override;
    void do_interrupt_off() override;
    void on_event(std::uint64_t) override;

    std::uint64_t cycles_per_update() const {
        return std::uint64_t{prescaler_ + 1u} * (period_ + 1u);
    }
    // Input-clock cycle (since start) of update event k; k >= anchor_index_.
    std::uint64_t cycle_of(std::uint64_t k) const;
    sim::Nanos time_of(std::uint64_t k) const;
    // Whole input-clock cycles elapsed since start at time t.
    std::uint64_t cycles_at(sim::Nanos t) const;
    // The number of the last update event before (strict) or at time t.
    std::uint64_t last_update(sim::Nanos t, bool strict) const;
    // Update events before now, and the one at now once it has interrupted.
    std::uint64_t count() const;
    void arm();

    HostCtl& kernel_;
    sim::EventQueue& clock_;
    IrqHandler irq_ = nullptr;
    void* irq_context_ = nullptr;

    bool running_ = false;
    std::uint32_t clock_hz_ = 0;
    std::uint16_t prescaler_ = 0;
    std::uint16_t period_ = 1;
    sim::Nanos start_ns_ = 0;
    // The grid since the last start or period change: event anchor_index_ at
    // anchor_cycle_, the next first_gap_ cycles later, then one every
    // cycles_per_update().
    std::uint64_t anchor_index_ = 0;
    std::uint64_t anchor_cycle_ = 0;
    std::uint64_t first_gap_ = 0;

    std::uint64_t raised_ = 0;       // the last update whose interrupt was raised
    std::uint64_t compare_ = kNever; // the update that interrupts next
    std::uint64_t delivered_ = 0;
    sim::Timer pending_;
};

} // namespace board::host
