/*
 * Runs one simulated instrument in virtual time and stands in for the host on each of its ports.
 * The constructor builds the instrument, registers the control requests with the dispatcher and
 * wraps every host port in a listener that collects what the device sends. Bytes go out through
 * send and come back through take_text, while simulated time advances only inside the calls that
 * run the world. A port that detaches counts as closed until a later call finds it attached and
 * opens it again. ScratchDir supplies a temporary directory that lives as long as its object.
 */
#include "instrument_rig.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <system_error>

#include "bridges/host_port.hpp"
#include "control/instrument_requests.hpp"
#include "qvsim/instruments.hpp"
#include "qvsim/state_dir.hpp"
#include "sim/world.hpp"

namespace sim {

namespace fs = std::filesystem;

// The host port keeps a raw pointer to this listener from construction to destruction, so the
// object must stay at one address; the rig therefore holds each one by unique_ptr.
struct InstrumentRig::Port final : HostPortListener {
    explicit Port(HostPort& p) : port(p) { port.set_listener(this); }
    ~Port() { port.set_listener(nullptr); }
    void from_device(std::span<const std::uint8_t> bytes) override {
        heard.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    void device_detached() override { open = false; }
    void device_attached() override {}

    HostPort& port;
    std::string heard;
    bool open = false;
};

InstrumentRig::InstrumentRig(fs::path state_dir, std::string model)
    : state_dir_(std::move(state_dir)), tracing_(std::getenv("QV_RIG_TRACE") != nullptr) {
    InstrumentContext context;
    context.state_dir = state_dir_;
    context.model = std::move(model);
    // The callback captures the rig itself, so it is valid only while the rig exists.
    context.stored_file = [this](std::string_view name, std::size_t size) {
        const fs::path file = state_dir_ / name;
        prepare_blank_file(file, size);
        return file;
    };
    instrument_ = make_instrument(context);
    add_instrument_requests(dispatcher_, *instrument_);
    instrument_->add_control_requests(dispatcher_);
    for (HostPort* p : instrument_->host_ports()) ports_.push_back(std::make_unique<Port>(*p));
    open_attached_ports();
}

InstrumentRig::~InstrumentRig() {
    // The listeners must unregister while the instrument still owns its ports, and before shutdown
    // could call into them.
    ports_.clear();
    instrument_->shutdown();
}

std::string_view InstrumentRig::port_name(std::size_t port) const {
    return ports_.at(port)->port.name();
}

void InstrumentRig::open_attached_ports() {
    for (auto& p : ports_)
        if (!p->open && p->port.attached()) {
            p->port.host_opened();
            p->open = true;
        }
}

bool InstrumentRig::send(std::size_t port, std::string_view bytes) {
    open_attached_ports();
    Port& p = *ports_.at(port);
    if (!p.open) return false;
    trace("send " + std::string(port_name(port)), bytes);
    p.port.to_device(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return true;
}

void InstrumentRig::trace(std::string_view what, std::string_view text) {
    if (!tracing_) return;
    std::fprintf(stderr, "%12.6f %.*s \"", static_cast<double>(now()) / kSecond,
                 static_cast<int>(what.size()), what.data());
    // The unsigned cast keeps a byte such as 0xFF at two hex digits; a negative char would be
    // sign-extended to eight.
    for (const char c : text)
        std::fprintf(stderr, c >= ' ' && c < 127 ? "%c" : "\\x%02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\"\n");
}

std::string InstrumentRig::request(std::string_view line) {
    trace("control", line);
    return dispatcher_.handle_line(line);
}

std::string InstrumentRig::take_text(std::size_t port) {
    std::string t;
    t.swap(ports_.at(port)->heard);
    return t;
}

void InstrumentRig::run_for(Nanos duration) {
    World& w = instrument_->world();
    w.run_until(w.now() + duration);
    // A port that came back during the run is opened only here, after the world has stopped.
    open_attached_ports();
}

Nanos InstrumentRig::now() { return instrument_->world().now(); }

bool InstrumentRig::wait_serving(Nanos limit) {
    World& w = instrument_->world();
    const Nanos until = w.now() + limit;
    // Tests for attached rather than open, because ports are opened only after the run below
    // returns.
    auto ready = [&] {
        if (!instrument_->serving()) return false;
        for (auto& p : ports_)
            if (!p->port.attached()) return false;
        return true;
    };
    const bool ok = w.run_until(ready, until);
    open_attached_ports();
    return ok;
}

std::string InstrumentRig::stopped_mcu() const {
    for (const McuState& m : instrument_->mcu_states())
        if (!m.running) return m.name + ": " + m.reason;
    return {};
}

std::optional<std::string> InstrumentRig::silent_port(Nanos line_time, Nanos patience) {
    World& w = instrument_->world();
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        Port& p = *ports_[i];
        // Accepts "CSS" only at the start of the text or right after a line feed, with a line end
        // somewhere behind it.
        auto answered = [&] {
            for (std::size_t at = p.heard.find("CSS"); at != std::string::npos;
                 at = p.heard.find("CSS", at + 1))
                if ((at == 0 || p.heard[at - 1] == '\n') &&
                    p.heard.find("\r\n", at) != std::string::npos)
                    return true;
            return false;
        };
        // With the default patience of 0 this still leaves one full line_time, so each port is
        // asked at least once.
        const Nanos give_up = w.now() + std::max(patience, line_time);
        bool ok = false;
        std::string heard;
        while (!ok && w.now() < give_up) {
            // Moves earlier text aside so that the test sees only what arrives after this
            // question, yet keeps it for the failure message.
            heard += take_text(i);
            if (!send(i, "\rQUIT\rCSS?\r")) return std::string(port_name(i)) + " (not open)";
            ok = w.run_until(answered, w.now() + line_time);
        }
        if (!ok) return std::string(port_name(i)) + " heard \"" + heard + take_text(i) + "\"";
        // Discards the answer so that the caller's next take_text does not return it.
        take_text(i);
    }
    return std::nullopt;
}

ScratchDir::ScratchDir(std::string_view stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + ".XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so the path is read from the pattern afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchDir::clear() {
    for (const auto& entry : fs::directory_iterator(path_)) fs::remove_all(entry.path());
}

} // namespace sim
