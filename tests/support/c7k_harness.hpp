// One controller7k in a world of its own: what every whole-controller fixture
// and the benchmark rig start from. Tests read what a peer sees through the
// machine (serial peers, the USB host, pins, the EEPROM chip, the syslog).
#pragma once
#include <string>

#include "sim/machines/c7k_machine.hpp"
#include "sim/world.hpp"

namespace qvtest {

class C7kHarness {
  public:
    sim::World world;
    sim::C7kMachine m{world};

    controller7k::Controller7k& c() { return m.image(); }
    std::string syslog() { return m.syslog_text(); }
};

} // namespace qvtest
