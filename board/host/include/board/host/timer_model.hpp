// A basic timer of a host MCU counting up to its period: its update events
// lie on an exact grid of input-clock cycles from the moment it was started,
// and each one that the firmware has not asked to withhold raises the
// attached interrupt through the kernel at the event's own virtual time.
//
// Only delivered events cost the world anything; withheld ones are counted
// from the grid when someone asks. A suspended stepper clock costs nothing; a
// skipping one at most two queue entries per delivered interrupt (the next
// event is armed before the handler runs, and a skip from the handler's lower
// half re-arms it further on, leaving the first to fire unseen).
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
    // Update events up to and including now, delivered or not.
    std::uint64_t updates() const;
    // Interrupts raised so far.
    std::uint64_t delivered() const { return delivered_; }
    // Time of the next interrupt to be raised; 0 when none is armed
    // (stopped, suspended, or no handler attached).
    sim::Nanos next_delivery() const;

  private:
    static constexpr std::uint64_t kNever = ~std::uint64_t{0};

    void do_start(std::uint32_t input_clock_hz, std::uint16_t prescaler,
                  std::uint16_t period) override;
    void do_set_period(std::uint16_t period) override;
    void do_attach_irq(IrqHandler h, void* context) override;
    void do_skip(std::uint32_t n) override;
    void do_suspend_until_kick() override;
    void do_kick() override;
    std::uint32_t do_take_withheld() override;
    void on_event(std::uint64_t generation) override;

    std::uint64_t cycles_per_update() const { return std::uint64_t{prescaler_ + 1u} * period_; }
    // Input-clock cycle (since start) of update event k; k >= anchor_index_.
    std::uint64_t cycle_of(std::uint64_t k) const;
    sim::Nanos time_of(std::uint64_t k) const;
    // Whole input-clock cycles elapsed since start at time t.
    std::uint64_t cycles_at(sim::Nanos t) const;
    // The number of the last update event before (strict) or at time t.
    std::uint64_t last_update(sim::Nanos t, bool strict) const;
    // Counts the withheld events that lie before now.
    void catch_up();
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

    std::uint64_t seen_ = 0;         // events up to here are delivered or counted
    std::uint64_t deliver_from_ = 1; // first event to deliver; kNever while suspended
    std::uint64_t withheld_ = 0;     // counted, not yet taken
    std::uint64_t delivered_ = 0;
    std::uint64_t generation_ = 0;  // invalidates the armed event
    std::uint64_t armed_index_ = 0; // 0: none
};

} // namespace board::host
