// A whole instrument as qvsim builds it (the same factory, the same control
// requests), driven in virtual time from one program: every host port open,
// what each port hears kept as text, the stored data in a state directory of
// its own. The fuzzers of the whole instrument, the control fuzzer and the
// soak run on it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_dispatcher.hpp"
#include "control/instrument.hpp"
#include "sim/event_queue.hpp"

namespace sim {

class InstrumentRig {
  public:
    // `model` as on qvsim's command line ("qV-7160", "qV-530", ...). The
    // state directory must exist; its stored files are used as they are.
    InstrumentRig(std::filesystem::path state_dir, std::string model);
    ~InstrumentRig();
    InstrumentRig(const InstrumentRig&) = delete;
    InstrumentRig& operator=(const InstrumentRig&) = delete;

    Instrument& instrument() { return *instrument_; }
    const ControlDispatcher& control() const { return dispatcher_; }
    // One control request line to its answer line, as the socket answers it.
    std::string request(std::string_view line);

    std::size_t port_count() const { return ports_.size(); }
    std::string_view port_name(std::size_t port) const;
    // Host to device; false while a USB port is away from the bus.
    bool send(std::size_t port, std::string_view bytes);
    // What the port has heard since the last take.
    std::string take_text(std::size_t port);

    void run_for(Nanos duration);
    Nanos now();
    // Runs until the instrument serves lines and every USB port is open
    // again; false when `limit` passed first.
    bool wait_serving(Nanos limit);

    // Every MCU runs; the first that does not, with its reason, otherwise empty.
    std::string stopped_mcu() const;
    // Asks "CSS?" on every port in turn (after a line end that closes
    // whatever a previous writer left open, and QUIT, which leaves a monitor
    // or diagnostics mode) and waits up to `line_time` for the answer line,
    // asking again until `patience` has passed (a controller busy with a
    // command may drop lines meanwhile). Returns the first port that gave
    // none, with what it heard.
    std::optional<std::string> silent_port(Nanos line_time, Nanos patience = 0);

  private:
    struct Port;
    void open_attached_ports();
    // With QV_RIG_TRACE set, every send and request goes to stderr with its
    // virtual time, so a finding can be read step by step.
    void trace(std::string_view what, std::string_view text);

    std::filesystem::path state_dir_;
    std::unique_ptr<Instrument> instrument_;
    ControlDispatcher dispatcher_;
    std::vector<std::unique_ptr<Port>> ports_;
    bool tracing_;
};

// A state directory for one rig: made fresh under the system's temporary
// folder, removed with everything in it at the end.
class ScratchDir {
  public:
    explicit ScratchDir(std::string_view stem);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Removes every file in it.
    void clear();

  private:
    std::filesystem::path path_;
};

} // namespace sim
