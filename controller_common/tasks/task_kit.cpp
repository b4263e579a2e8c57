#include "tasks/task_kit.hpp"
#include "controller_image.hpp"

#include "velk/pause.hpp"

namespace QV_CONTROLLER_NS {

void TaskKit::Pause_ms(std::uint16_t ms) { velk::Pause_ms(ctl, ms_per_tick_, ms); }

void TaskKit::start_task(TaskSlot& slot, std::uint8_t priority, board::CtlTaskEntry entry,
                         void* param, const char* name, const char* log_line) {
    syslog(log_line);
    velk::start_guarded_task(ctl, slot, priority, entry, param, name);
}

void TaskKit::start_ticking(std::uint16_t& ticks_per_second, std::uint16_t& ms_per_tick) {
    ticks_per_second = static_cast<std::uint16_t>(ctl.ctl_get_ticks_per_second());
    // Must be set before the pauses below; 100 ticks a second give 10 ms per tick.
    ms_per_tick =
        static_cast<std::uint16_t>(1000 / (ticks_per_second == 0 ? 1000 : ticks_per_second));
    while (!settings_in_use()) Pause_ms(10);
    Pause_ms(200);
}

} // namespace QV_CONTROLLER_NS
