#include "tasks/task_kit.hpp"
#include "controller_ns.hpp"

#include "velk/pause.hpp"

namespace QV_CONTROLLER_NS {

void TaskKit::Pause_ms(std::uint16_t ms) { velk::Pause_ms(ctl, ms_per_tick_, ms); }

void TaskKit::start_task(TaskSlot& slot, std::uint8_t priority, board::CtlTaskEntry entry,
                         void* param, const char* name, const char* log_line) {
    syslog(log_line);
    velk::start_guarded_task(ctl, slot, priority, entry, param, name);
}

} // namespace QV_CONTROLLER_NS
