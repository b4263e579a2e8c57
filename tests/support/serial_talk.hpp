// What a whole-controller fixture does with the controller's serial peers: a
// host line sent on V24, the world run on for a while, everything the peers
// heard forgotten, the complete lines one port heard. One template serves
// both controllers' machines; each fixture gives the time its settling takes.
#pragma once
#include <string>
#include <vector>

#include "sim/event_queue.hpp"

namespace qvtest {

using Lines = std::vector<std::string>;

// `Machine` has `peer(Serial)` for each of its `kPorts` serial ports (0 to
// kPorts - 1, V24 among them) and `run_for`.
template <class Machine, class Serial, int kPorts>
class SerialTalk {
  public:
    // A host command line as the host sends it.
    void host(const std::string& line) { machine_.peer(Serial::v24).send(line + "\r\n"); }
    // Runs the world on for the fixture's settling time, or for `duration`.
    void settle() { settle(settle_time_); }
    void settle(sim::Nanos duration) { machine_.run_for(duration); }
    void forget() {
        for (int s = 0; s < kPorts; ++s) machine_.peer(static_cast<Serial>(s)).take_text();
    }
    // The complete lines a port has sent since the last look, without their ends.
    Lines lines(Serial s) {
        Lines out;
        for (auto& l : machine_.peer(s).take_lines()) out.push_back(l.text);
        return out;
    }

  protected:
    // `machine` may still be unbuilt: it is used only once the fixture runs.
    SerialTalk(Machine& machine, sim::Nanos settle_time)
        : machine_(machine), settle_time_(settle_time) {}
    ~SerialTalk() = default;

  private:
    Machine& machine_;
    sim::Nanos settle_time_;
};

} // namespace qvtest
