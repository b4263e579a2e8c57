// What qvsim runs: the instrument behind the bridges and the control socket.
//
// qvsim builds one through an InstrumentFactory, then drives its world in
// real time, carries its host ports to pseudo-terminals and TCP, and answers
// control requests. The instrument-specific requests land here; qvsim itself
// answers `status` (adding `instrument_status`), `speed` and `help`.
//
// Every call comes from qvsim's one thread, between steps of the world, at
// the world's current virtual time.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridges/host_port.hpp"
#include "control/control_dispatcher.hpp"
#include "sim/world.hpp"

namespace sim {

struct McuState {
    std::string name; // "controller7k", "backend A", ...
    bool running = true;
    std::string
        reason; // why it stopped: "kernel error 3", "stack overflow in Comms"; empty while running
};

// How the requests every instrument answers read for this one in `help`,
// and the forms its inject takes: each instrument speaks of its own images.
struct InstrumentHelp {
    std::string power_cycle;
    std::string outputs;
    std::string inject;
    std::vector<RequestForm> inject_forms;
    std::string syslog;
};

class Instrument {
  public:
    virtual ~Instrument() = default;

    virtual std::string model() const = 0; // "qV-7160"
    virtual World& world() = 0;

    // The host-facing ports, in the order qvsim lists them. The pointers stay
    // valid for the instrument's lifetime, across power cycles.
    virtual std::vector<HostPort*> host_ports() = 0;

    // True once the controller serves lines from its host ports; qvsim prints
    // "ready" the first time it sees this after a step of the world.
    virtual bool serving() const = 0;

    virtual std::vector<McuState> mcu_states() const = 0;
    // Each running MCU's kernel by the MCU's name, for a look at its tasks.
    virtual std::vector<std::pair<std::string, const board::HostCtl*>> kernels() const {
        return {};
    }
    // Anything else worth showing in `status`: a JSON object, merged in.
    virtual nlohmann::json instrument_status() const { return nlohmann::json::object(); }

    // Control requests. Each gets the whole request object, its members
    // already checked against help(); a bad one throws ControlError and
    // changes nothing.
    virtual InstrumentHelp help() const = 0;
    //
    // Restart every image as from power-on, keeping the stored data. The
    // USB ports report device_detached now and device_attached once the
    // controller's USB is up again.
    virtual void power_cycle(const nlohmann::json& request) = 0;
    // What each image shows to the outside, one member per image. Not
    // const: reading a model may bring it up to the present (a module's
    // temperatures).
    virtual nlohmann::json outputs(const nlohmann::json& request) = 0;
    // Acts on an image's inputs, in one of the forms help() names.
    virtual nlohmann::json inject(const nlohmann::json& request) = 0;
    // A controller's syslog ring, as text.
    virtual std::string syslog(const nlohmann::json& request) const = 0;
    // Further requests (keys, display image, links, ...), each with its
    // members as RequestArguments.
    virtual void add_control_requests(ControlDispatcher&) {}

    // Whether the instrument is still to write something it keeps (stored
    // settings on their way to the EEPROM). A clean stop runs on until it is
    // not, as a person waits for the instrument before switching it off.
    virtual bool writes_pending() const { return false; }

    // qvsim is stopping: make the EEPROM file complete. Called once, after
    // the last step of the world.
    virtual void shutdown() = 0;
};

// Where the instrument keeps what lasts across runs: each MCU's stored data
// is a file of its own in the state directory.
struct InstrumentContext {
    std::filesystem::path state_dir;
    // What the command line chose: a model (device empty) with the links it
    // leaves to host programs, or one image alone on a bench.
    std::string model;
    std::string device;
    std::vector<std::string> external;
    // The stored-data file `name` in the state directory, made as `size`
    // bytes of 0xFF if missing; an existing one must have that size, or the
    // state directory cannot be used (qvsim stops with the reason).
    std::function<std::filesystem::path(std::string_view name, std::size_t size)> stored_file;
    // Runs the world on by `span` of virtual time for a request that holds
    // something that long (a key's tap): paced at the speed while a host
    // port is open, so the ports never see time jump; at once otherwise.
    // Empty: at once.
    std::function<void(Nanos span)> hold;
};

using InstrumentFactory = std::function<std::unique_ptr<Instrument>(const InstrumentContext&)>;

} // namespace sim
