#include "tasks/task_kit.hpp"
#include "controller_ns.hpp"

#include <cstring>

#include "velk/pause.hpp"

namespace QV_CONTROLLER_NS {

void TaskKit::Pause_ms(std::uint16_t ms) { velk::Pause_ms(ctl, ms_per_tick_, ms); }

void TaskKit::start_task(TaskSlot& slot, std::uint8_t priority, board::CtlTaskEntry entry,
                         void* param, const char* name, const char* log_line) {
    syslog(log_line);
    std::memset(slot.stack, 0xCD, sizeof slot.stack);
    slot.stack[0] = TaskSlot::kGuard;
    slot.stack[TaskSlot::kWords - 1] = TaskSlot::kGuard;
    ctl.ctl_task_run(&slot.task, priority, entry, param, name, TaskSlot::kWords - 2, slot.stack + 1,
                     16);
}

} // namespace QV_CONTROLLER_NS
