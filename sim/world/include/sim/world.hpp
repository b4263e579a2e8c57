// The world: one virtual clock, the MCUs that run in it, and the rule that
// time moves on only when every task of every MCU is blocked.
#pragma once
#include <array>
#include <cstdint>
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
    // Throws std::length_error beyond kMaxMcus.
    static constexpr std::size_t kMaxMcus = 256;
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
    void renumber();
    bool settle_pass();

    EventQueue clock_;
    std::vector<McuEntry> mcus_;
    // Bit i: MCU i may have a task to run. Kernels set their bit; a pass of
    // settle clears it once the kernel has run (it runs until nothing can),
    // so a pass visits only the MCUs something happened to, in the order of
    // mcus_.
    std::array<std::uint64_t, kMaxMcus / 64> may_work_{};
};

} // namespace sim
