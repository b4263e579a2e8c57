// The qV-7160 controller as qvsim runs it: a C7kMachine whose host ports are
// the two USB virtual COM ports and the RS-232 port, and whose pod and module
// links stand open for external programs to play those peers.
#pragma once
#include <memory>

#include "control/instrument.hpp"

namespace sim {

std::unique_ptr<Instrument> make_c7k_instrument(const InstrumentContext& context);

} // namespace sim
