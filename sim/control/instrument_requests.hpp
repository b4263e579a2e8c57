// The control requests every instrument answers through its own interface:
// power_cycle, outputs, inject and syslog, each with the help and the
// arguments the instrument gives them (Instrument::help). qvsim adds its own
// (status, speed, quit, help) beside them; the robustness rigs and the
// script runner use these alone.
#pragma once
#include "control/control_dispatcher.hpp"
#include "control/instrument.hpp"

namespace sim {

void add_instrument_requests(ControlDispatcher& d, Instrument& instrument);

} // namespace sim
