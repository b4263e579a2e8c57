// What every task-running component of a controller needs of its image: the
// kernel, the syslog, the sleep every task uses, starting a task on its
// guarded slot, and whether the stored settings are in use yet.
#pragma once
#include "controller_image.hpp"
#include <cstdint>

#include "board/ctl.hpp"
#include "tasks/task_slot.hpp"
#include "velk/fifo.hpp"

namespace QV_CONTROLLER_NS {

class TaskKit {
  public:
    // Top bit of the stored data's `data_collected`: the settings are in use.
    static constexpr std::uint16_t kSettingsInUse = 0x8000;

    TaskKit(board::Ctl& ctl, velk::fifo_buf& syslog_ring, const std::uint16_t& ms_per_tick,
            const std::uint16_t& data_collected)
        : ctl(ctl), syslog_ring_(syslog_ring), ms_per_tick_(ms_per_tick),
          data_collected_(data_collected) {}

    board::Ctl& ctl;

    void syslog(const char* text) { velk::fifo_puts(&syslog_ring_, text); }
    void Pause_ms(std::uint16_t ms);
    bool settings_in_use() const { return (data_collected_ & kSettingsInUse) != 0; }
    // Starts a task on its slot with the stack filled and guarded.
    void start_task(TaskSlot& slot, std::uint8_t priority, board::CtlTaskEntry entry, void* param,
                    const char* name, const char* log_line);
    // The Ticker task's start: reads the kernel's tick rate into the Ticker's
    // fields (a rate of 0 counts as 1000 ticks a second, so no pause divides
    // by it), then waits until the settings are in use and 200 ms more.
    void start_ticking(std::uint16_t& ticks_per_second, std::uint16_t& ms_per_tick);

  private:
    velk::fifo_buf& syslog_ring_;
    const std::uint16_t& ms_per_tick_;
    const std::uint16_t& data_collected_;
};

} // namespace QV_CONTROLLER_NS
