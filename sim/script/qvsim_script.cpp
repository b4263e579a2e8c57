// qvsim-script SCRIPT STATE_DIR [--speed FACTOR|max]
//
// Runs an instrument from a fresh state directory through a script and
// prints what the host would have seen: every byte on every host port with
// its virtual time (the transcript's format) and every request's answer.
//
//     model qV-7160                      the model as qvsim names it, or
//     device backend                     one image on its bench
//     # a comment
//     at 6.5 open cdc-a                  virtual seconds; a host opens a port
//     at 6.6 send cdc-a CAN\r            bytes, with \r \n \\ \xNN
//     at 7.0 close cdc-a
//     at 8.0 request {"cmd":"key","key":"Advanced"}
//     at 9.0 request {"cmd":"power_cycle"}
//     end 20.0                           the run stops there
//
// The world is advanced the way qvsim's loop advances it at the given speed
// (steps of the virtual time due after each 10 ms of wall time, at most
// 20 ms with events on the way; flat out at `max`), so comparing the output
// of two speeds shows that nothing depends on where the steps fall.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bridges/pacer.hpp"
#include "bridges/transcript.hpp"
#include "control/control_dispatcher.hpp"
#include "control/instrument_requests.hpp"
#include "qvsim/instruments.hpp"

namespace {

using nlohmann::json;
using sim::Nanos;

struct Action {
    Nanos at = 0;
    std::string verb; // open, close, send, request
    std::string port;
    std::string text;
};

struct Script {
    std::string model;
    std::string device;
    std::vector<Action> actions;
    Nanos end = 0;
};

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "qvsim-script: " << why << "\n";
    std::exit(2);
}

Nanos seconds_to_nanos(const std::string& text, int line) {
    char* rest = nullptr;
    const double s = std::strtod(text.c_str(), &rest);
    if (rest == text.c_str() || *rest != '\0' || !(s >= 0) || s > 1e6)
        fail("line " + std::to_string(line) + ": bad time \"" + text + "\"");
    return static_cast<Nanos>(s * 1e9 + 0.5);
}

std::string unescape(const std::string& text, int line) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) fail("line " + std::to_string(line) + ": lone backslash");
        switch (text[i]) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case '\\': out += '\\'; break;
        case 'x':
            if (i + 2 >= text.size()) fail("line " + std::to_string(line) + ": short \\x");
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
            break;
        default: fail("line " + std::to_string(line) + ": unknown escape");
        }
    }
    return out;
}

Script read_script(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) fail("cannot read " + file.string());
    Script s;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "model") {
            words >> s.model;
        } else if (head == "device") {
            words >> s.device;
        } else if (head == "end") {
            std::string t;
            words >> t;
            s.end = seconds_to_nanos(t, n);
        } else if (head == "at") {
            Action a;
            std::string t;
            words >> t >> a.verb;
            a.at = seconds_to_nanos(t, n);
            if (!s.actions.empty() && a.at < s.actions.back().at)
                fail("line " + std::to_string(n) + ": actions out of time order");
            if (a.verb == "request") {
                std::getline(words >> std::ws, a.text);
            } else if (a.verb == "open" || a.verb == "close" || a.verb == "send") {
                words >> a.port;
                if (a.verb == "send") {
                    std::getline(words >> std::ws, a.text);
                    a.text = unescape(a.text, n);
                }
            } else {
                fail("line " + std::to_string(n) + ": unknown action \"" + a.verb + "\"");
            }
            s.actions.push_back(std::move(a));
        } else {
            fail("line " + std::to_string(n) + ": unknown line \"" + head + "\"");
        }
    }
    if (s.model.empty() && s.device.empty()) fail("the script names no model or device");
    return s;
}

// Every byte a port carries goes into the transcript; wall time plays no
// part, so partial lines are written when the other direction speaks or at
// the end, never because the wall clock passed.
class Recorder : public sim::HostPortListener {
  public:
    Recorder(sim::HostPort& port, sim::World& world, sim::Transcript& t)
        : port_(port), world_(world), transcript_(t) {
        port_.set_listener(this);
    }
    ~Recorder() { port_.set_listener(nullptr); }
    void from_device(std::span<const std::uint8_t> bytes) override {
        if (open_)
            transcript_.record(port_.name(), sim::Direction::to_host, bytes, world_.now(), 0);
    }
    void device_detached() override {
        open_ = false;
        note("detached");
    }
    void device_attached() override { note("attached"); }
    void open() {
        if (open_ || !port_.attached()) return note("open refused");
        open_ = true;
        port_.host_opened();
    }
    void close() {
        if (!open_) return;
        open_ = false;
        port_.host_closed();
    }
    void send(const std::string& bytes) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
        transcript_.record(port_.name(), sim::Direction::to_device, {p, bytes.size()}, world_.now(),
                           0);
        port_.to_device({p, bytes.size()});
    }
    bool is_open() const { return open_; }

  private:
    void note(const char* what) {
        transcript_.flush_all();
        std::cout << sim::format_virtual_time(world_.now()) << " " << port_.name() << " " << what
                  << "\n";
    }

    sim::HostPort& port_;
    sim::World& world_;
    sim::Transcript& transcript_;
    bool open_ = false;
};

// The requests qvsim answers itself for an instrument, beside the
// instrument's own.
void add_session_requests(sim::ControlDispatcher& d, sim::Instrument& instrument) {
    sim::add_instrument_requests(d, instrument);
    d.add("status", "", [&](const json&) {
        json mcus = json::array();
        for (const auto& m : instrument.mcu_states())
            mcus.push_back({{"name", m.name}, {"running", m.running}, {"reason", m.reason}});
        return json{{"time_ns", instrument.world().now()}, {"mcus", mcus}};
    });
}

// The world's steps as qvsim's loop cuts them at `speed`, up to `to`.
void advance(sim::World& world, sim::Pacer& pacer, sim::WallNanos& wall, Nanos to) {
    const sim::PacingLimits limits;
    while (world.now() < to) {
        Nanos due = pacer.flat_out() ? to : pacer.run_to(wall, world.now(), std::nullopt, limits);
        if (due <= world.now()) due = world.now() + 1;
        due = std::min(due, to);
        while (world.now() < due) {
            Nanos step = due;
            if (!world.clock().empty() && world.clock().next_time() <= due)
                step = std::min(due, world.now() + limits.max_step);
            world.run_until(step);
        }
        wall += limits.granularity;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) fail("usage: qvsim-script SCRIPT STATE_DIR [--speed FACTOR|max]");
    sim::Speed speed;
    if (argc == 5) {
        if (std::string(argv[3]) != "--speed") fail("unknown option " + std::string(argv[3]));
        const auto s = sim::Speed::parse(argv[4]);
        if (!s) fail("bad speed " + std::string(argv[4]));
        speed = *s;
    }
    const Script script = read_script(argv[1]);
    const std::filesystem::path state = argv[2];
    std::filesystem::remove_all(state);
    std::filesystem::create_directories(state);

    sim::InstrumentContext context;
    context.state_dir = state;
    context.model = script.model;
    context.device = script.device;
    context.stored_file = [&](std::string_view name, std::size_t size) {
        const std::filesystem::path file = state / std::string(name);
        std::ofstream(file, std::ios::binary) << std::string(size, '\xff');
        return file;
    };
    std::unique_ptr<sim::Instrument> instrument = sim::make_instrument(context);
    sim::World& world = instrument->world();
    sim::Transcript transcript(std::cout, 0);
    std::map<std::string, std::unique_ptr<Recorder>> ports;
    for (sim::HostPort* p : instrument->host_ports())
        ports.emplace(std::string(p->name()), std::make_unique<Recorder>(*p, world, transcript));
    sim::ControlDispatcher dispatcher;
    add_session_requests(dispatcher, *instrument);
    instrument->add_control_requests(dispatcher);

    sim::WallNanos wall = 0;
    sim::Pacer pacer(speed, wall, world.now());
    auto any_open = [&] {
        for (auto& [name, r] : ports)
            if (r->is_open()) return true;
        return false;
    };
    for (const Action& a : script.actions) {
        advance(world, pacer, wall, a.at);
        if (a.verb == "request") {
            const std::string answer = dispatcher.handle_line(a.text);
            transcript.flush_all();
            std::cout << sim::format_virtual_time(world.now()) << " request " << a.text << "\n"
                      << "  " << answer << "\n";
            continue;
        }
        auto it = ports.find(a.port);
        if (it == ports.end()) fail("no port " + a.port);
        if (a.verb == "open") it->second->open();
        if (a.verb == "close") it->second->close();
        if (a.verb == "send") it->second->send(a.text);
        pacer.set_hosts_open(any_open(), wall, world.now());
    }
    advance(world, pacer, wall, script.end);
    transcript.flush_all();
    std::cout << sim::format_virtual_time(world.now()) << " outputs\n  "
              << instrument->outputs(json::object()).dump() << "\n";
    ports.clear();
    instrument->shutdown();
    return 0;
}
