// The control requests every instrument answers through its own interface:
// power_cycle, outputs, inject and syslog. qvsim adds its own (status, speed,
// quit, help) beside them; the robustness rigs use these alone.
#pragma once
#include "control/control_dispatcher.hpp"
#include "control/instrument.hpp"

namespace sim {

void add_instrument_requests(ControlDispatcher& d, Instrument& instrument);

} // namespace sim
