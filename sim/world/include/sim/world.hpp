// The world: one virtual clock, the MCUs that run in it, and the rule that
// time moves on only when every task of every MCU is blocked.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "board/host/ctl_host.hpp"
#include "sim/event_queue.hpp"

namespace sim {

class World {
  public:
    EventQueue& clock() { return clock_; }
    Nanos now() const { return clock_.now(); }

    // The world does not own the kernels; each belongs to its MCU model.
    void add_mcu(board::HostCtl& kernel, std::string name);
    void remove_mcu(const board::HostCtl& kernel);
    struct McuEntry {
        board::HostCtl* kernel;
        std::string name;
    };
    const std::vector<McuEntry>& mcus() const { return mcus_; }

    // Runs every ready task of every MCU until all are blocked.
    void settle();
    // Runs until the clock reaches `when`; every event up to and including
    // that time has fired and every task is blocked again.
    void run_until(Nanos when);
    void run_for(Nanos duration) { run_until(now() + duration); }
    // Runs until `done` holds (checked whenever all tasks are blocked) or the
    // time limit passes. Returns whether `done` held.
    bool run_until(const std::function<bool()>& done, Nanos limit);

  private:
    EventQueue clock_;
    std::vector<McuEntry> mcus_;
};

} // namespace sim
