// The qvsim command, minus the choice of instrument: main() hands it a
// factory and the command line.
//
//     int main(int argc, char** argv) { return sim::run_qvsim(argc, argv, make_my_instrument); }
//
// It parses the options, opens the state directory (making eeprom.bin if
// missing), builds the instrument, puts each host port on a pseudo-terminal
// (and on TCP if asked), opens the control socket, prints the port table and
// then runs the world paced to the wall clock until SIGINT or SIGTERM. On the
// way out it removes the links and the socket and calls the instrument's
// shutdown(), which completes the EEPROM file.
#pragma once
#include <iosfwd>

#include "control/instrument.hpp"

namespace sim {

int run_qvsim(int argc, char** argv, const InstrumentFactory& factory);
int run_qvsim(int argc, char** argv, const InstrumentFactory& factory, std::ostream& out,
              std::ostream& err);

} // namespace sim
