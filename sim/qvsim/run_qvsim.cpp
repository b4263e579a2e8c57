#include "qvsim/run_qvsim.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "bridges/event_loop.hpp"
#include "bridges/pacer.hpp"
#include "bridges/port_router.hpp"
#include "bridges/pty_bridge.hpp"
#include "bridges/tcp_bridge.hpp"
#include "bridges/transcript.hpp"
#include "control/control_server.hpp"
#include "control/instrument_requests.hpp"
#include "panel/panel_server.hpp"
#include "qvsim/options.hpp"
#include "qvsim/state_dir.hpp"
#include "qvsim/virtual_time_control.hpp"

namespace sim {

namespace {

using nlohmann::json;

// The steady clock never steps back when the system time is set, which pacing relies on. Its zero
// point is arbitrary, so only differences between two readings mean anything.
WallNanos wall_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// SIGINT and SIGTERM arrive as a readable descriptor in the event loop.
class StopSignals {
  public:
    // Blocking comes before the descriptor is made: an unblocked SIGINT would take its default
    // action and end the process instead of waiting to be read. SIGPIPE is ignored so that writing
    // to a peer that has gone fails with EPIPE rather than killing the simulator.
    StopSignals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        if (::sigprocmask(SIG_BLOCK, &set, &old_) != 0) throw_errno("sigprocmask");
        // SFD_NONBLOCK is what ends the draining loop in Session's signal watch: once the queue is
        // empty, read() fails with EAGAIN instead of blocking the event loop.
        fd_.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
        if (!fd_) throw_errno("signalfd");
        ::signal(SIGPIPE, SIG_IGN);
    }
    // The old mask comes back only after the descriptor is closed. SIGPIPE stays ignored for the
    // rest of the process.
    ~StopSignals() {
        fd_.reset();
        ::sigprocmask(SIG_SETMASK, &old_, nullptr);
    }
    int fd() const { return fd_.get(); }

  private:
    UniqueFd fd_;
    // The mask as it was before the constructor ran, so that a caller who had already blocked one
    // of these signals gets that back.
    sigset_t old_;
};

// The front panel's secret: 128 bits from the system's random source, as hex.
std::string panel_token() {
    std::uint8_t bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw_errno("getrandom");
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 0xF]);
    }
    return text;
}

// How long after a program opens a USB port the device sees DTR rise.
constexpr WallNanos kUsbOpenDelay = 20'000'000;
// The wall time one step of the world may take, and the catching up when a
// descriptor wakes the loop.
constexpr WallNanos kStepBudget = 20'000'000;
constexpr WallNanos kWakeBudget = 5'000'000;
// How much virtual time a clean stop gives the instrument to finish writing.
constexpr Nanos kFinishLimit = 10 * kSecond;
// Enough for a command line already handed to the instrument to be handled.
constexpr Nanos kFinishInFlight = 200 * kMillisecond;

// Members are destroyed in reverse order, so both bridges go before the router they were built on.
// Keep router first.
struct PortEntry {
    std::unique_ptr<PortRouter> router;
    std::unique_ptr<PtyBridge> pty;
    std::unique_ptr<TcpBridge> tcp;
};

class Session final : private VirtualTimeControl {
  public:
    Session(const QvsimOptions& options, const InstrumentFactory& factory, std::ostream& out)
        : options_(options), out_(out), state_(options.state_dir) {
        instrument_ = factory(InstrumentContext{state_.path(), options.choice.model,
                                                options.choice.device, options.choice.external,
                                                [this](std::string_view name, std::size_t size) {
                                                    const auto file = state_.path() / name;
                                                    prepare_blank_file(file, size);
                                                    return file;
                                                },
                                                [this](Nanos span) { hold(span); }});
        if (!instrument_) throw std::runtime_error("no instrument was built");
        if (options.transcript) {
            transcript_file_.open(*options.transcript, std::ios::out | std::ios::trunc);
            if (!transcript_file_)
                throw StateDirError("cannot open transcript file " + options.transcript->string());
            transcript_ = std::make_unique<Transcript>(transcript_file_);
        }
        World& world = instrument_->world();
        pacer_.emplace(options.speed, wall_now(), world.now());

        for (HostPort* port : instrument_->host_ports()) {
            PortEntry e;
            e.router =
                std::make_unique<PortRouter>(*port, world.clock(), transcript_.get(), wall_now);
            e.router->on_open_change([this] { hosts_changed(); });
            if (port->kind() == PortKind::usb_cdc) e.router->set_open_delay(kUsbOpenDelay);
            e.router->on_host_bytes([this] {
                ++host_writes_;
                pacer_->note_host_bytes(wall_now());
            });
            e.pty = std::make_unique<PtyBridge>(loop_, *e.router, link_place(port->name()));
            e.router->add_transport(*e.pty);
            if (options.tcp) {
                if (const std::optional<unsigned> offset = port->tcp_offset()) {
                    TcpEndpoint ep = *options.tcp;
                    ep.port = static_cast<std::uint16_t>(ep.port + *offset);
                    try {
                        e.tcp = std::make_unique<TcpBridge>(loop_, *e.router, ep);
                    } catch (const std::exception& x) {
                        throw StartError(std::string("--tcp: ") + x.what());
                    }
                    e.router->add_transport(*e.tcp);
                }
            }
            ports_.push_back(std::move(e));
        }
        add_requests();
        add_time_requests(dispatcher_, *this);
        instrument_->add_control_requests(dispatcher_);
        try {
            control_ = std::make_unique<ControlServer>(loop_, state_.control_socket(), dispatcher_);
        } catch (const std::exception& e) {
            throw StateDirError(std::string("control socket: ") + e.what());
        }
        if (options.panel) {
            try {
                panel_ = std::make_unique<PanelServer>(loop_, *options.panel, panel_token(),
                                                       dispatcher_, QV_PANEL_WWW, wall_now);
            } catch (const std::system_error& x) {
                throw StartError(std::string("--panel: ") + x.what());
            } catch (const std::runtime_error& x) {
                if (std::string_view(x.what()).starts_with("cannot resolve"))
                    throw StartError(std::string("--panel: ") + x.what());
                throw;
            }
        }
        signal_watch_ = loop_.watch(signals_.fd(), POLLIN, [this](short) {
            signalfd_siginfo si;
            while (::read(signals_.fd(), &si, sizeof si) == sizeof si) stop_ = true;
        });
    }

    ~Session() {
        // Links and socket go first, so nothing new can reach a stopping
        // instrument; then the instrument completes its EEPROM file.
        panel_.reset();
        control_.reset();
        ports_.clear();
        if (instrument_) instrument_->shutdown();
        // Comes after shutdown(), so that anything recorded while the instrument was stopping is
        // written too.
        if (transcript_) transcript_->flush_all();
    }

    void print_table() {
        out_ << "qvsim " << instrument_->model() << ", state in " << shown_state().string() << "\n";
        out_ << std::left << std::setw(8) << "port" << std::setw(9) << "kind"
             << "path\n";
        for (const auto& e : ports_) {
            out_ << std::setw(8) << std::string(e.router->port().name()) << std::setw(9)
                 << std::string(to_string(e.router->port().kind())) << e.pty->where();
            if (e.tcp) out_ << "  tcp " << e.tcp->where();
            out_ << "\n";
        }
        out_ << std::setw(17) << "control" << (shown_state() / "control.sock").string() << "\n";
        if (panel_) out_ << std::setw(17) << "panel" << panel_->url() << "\n";
        if (options_.transcript)
            out_ << std::setw(17) << "transcript" << options_.transcript->string() << "\n";
        out_.flush();
    }

    void run() {
        World& world = instrument_->world();
        const PacingLimits limits;
        if (options_.paused) run_paused_to_ready();
        auto next_event = [&]() -> std::optional<Nanos> {
            if (world.clock().empty()) return std::nullopt;
            return world.clock().next_time();
        };
        while (!stop_) {
            WallNanos wall = wall_now();
            if (!paused_) {
                advance(pacer_->run_to(wall, world.now(), next_event(), limits), kStepBudget);
                pacer_->catch_up(wall_now(), world.now(), limits);
            }
            for (auto& e : ports_) e.router->resume_if_room();
            note_ready();
            const std::optional<WallNanos> panel_due = panel_ ? panel_->after_step() : std::nullopt;
            // The soonest of everything that is due; kNoWait while nothing is.
            constexpr WallNanos kNoWait = std::numeric_limits<WallNanos>::max();
            WallNanos wait = kNoWait;
            const auto sooner = [&wait](std::optional<WallNanos> due) {
                if (due) wait = std::min(wait, *due);
            };
            if (!paused_) sooner(pacer_->wait(wall, world.now(), next_event(), limits));
            for (auto& e : ports_) sooner(e.router->run_due(wall));
            sooner(panel_due);
            if (transcript_) {
                transcript_->flush_idle(wall);
                if (const auto idle = transcript_->idle_deadline())
                    sooner(std::max<WallNanos>(*idle - wall, 0));
            }
            std::optional<std::chrono::nanoseconds> timeout;
            if (wait != kNoWait) timeout = std::chrono::nanoseconds(wait);
            loop_.run_once(timeout, [&] {
                // Whatever woke us happened now: bring virtual time up to it
                // first (quiet time passes at no cost; the events on the way
                // are at most one wait's worth).
                if (!paused_ && !pacer_->flat_out())
                    advance(pacer_->target(wall_now()), kWakeBudget);
            });
        }
        finish_writes();
    }

  private:
    // A clean stop: the host ports close first (programs see the hang-up,
    // nothing new reaches the instrument), then virtual time runs on as fast
    // as the host allows until the instrument has nothing left to write, for
    // at most kFinishLimit of virtual time.
    void finish_writes() {
        ports_.clear();
        World& world = instrument_->world();
        // Fixed before the in-flight time is run, so those 200 ms count toward the limit. A stop
        // at 60 s of virtual time runs to 60.2 s first and ends at 70 s at the latest.
        const Nanos limit = world.now() + kFinishLimit;
        // The last lines a host sent may still be on their way in; what they
        // ask the instrument to keep must count.
        world.run_until(world.now() + kFinishInFlight);
        // Asking between steps lets the stop end as soon as nothing is pending. The min() keeps
        // the last step from passing the limit.
        while (instrument_->writes_pending() && world.now() < limit)
            world.run_until(std::min(limit, world.now() + PacingLimits{}.max_step));
    }

    // Runs the world toward `to`, in steps of at most max_step while events
    // are on the way, and stops early once `budget` of wall time is spent: at
    // a high factor the virtual time due can hold more work than the host
    // does in seconds, and the descriptors (control requests, signals) must
    // still be looked at every few milliseconds. Pacing gives up what is left.
    void advance(Nanos to, WallNanos budget) {
        World& world = instrument_->world();
        const WallNanos start = wall_now();
        // Tasks made ready with no event yet on the clock (an image at its
        // start, flat out) run even when no time is due.
        world.settle();
        while (world.now() < to) {
            Nanos step = to;
            if (!world.clock().empty() && world.clock().next_time() <= to)
                step = std::min(to, world.now() + PacingLimits{}.max_step);
            world.run_until(step);
            if (wall_now() - start >= budget) return;
        }
    }

    // A request holds something for `span` of virtual time. While a host
    // port is open (and not flat out) the span runs at the pace of the
    // speed: output reaches the ports as it comes, and requests and host
    // input wait for the end; a stop signal ends the hold early. Otherwise
    // it runs at once and pacing goes on from there; paused, it runs at once
    // and time stays paused after it.
    void hold(Nanos span) {
        World& world = instrument_->world();
        const Nanos end = world.now() + span;
        if (paused_ || pacer_->flat_out() || !any_open()) {
            world.run_until(end);
            if (!paused_ && !pacer_->flat_out()) pacer_->slip(wall_now(), world.now());
            return;
        }
        const PacingLimits limits;
        while (world.now() < end && !stop_) {
            advance(std::min(end, pacer_->target(wall_now())), kStepBudget);
            pacer_->catch_up(wall_now(), world.now(), limits);
            if (world.now() >= end) break;
            const Nanos next =
                world.clock().empty() ? end : std::min(end, world.clock().next_time());
            const WallNanos wait =
                std::clamp<WallNanos>(pacer_->deadline(next) - wall_now(), 0, limits.granularity);
            pollfd p{signals_.fd(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>((wait + 999'999) / 1'000'000)) > 0) {
                signalfd_siginfo si;
                while (::read(signals_.fd(), &si, sizeof si) == sizeof si) stop_ = true;
            }
        }
    }

    // A USB port's link is made only once the device is up: whether it can
    // be placed is checked at the start, when a clear refusal still helps.
    std::filesystem::path link_place(std::string_view port) const {
        const std::filesystem::path link = shown_state() / std::string(port);
        std::error_code ec;
        // symlink_status() looks at the link itself, so one left over from an earlier run is
        // accepted even if its target is gone. A failed lookup does not throw and counts as
        // nothing there.
        const auto st = std::filesystem::symlink_status(link, ec);
        if (std::filesystem::exists(st) && !std::filesystem::is_symlink(st))
            throw StateDirError("cannot place the link of " + std::string(port) + ": " +
                                link.string() + " is not a link qvsim made; move it away");
        return link;
    }

    // The state directory as the user named it: the port table then shows
    // paths a person can paste, relative ones where they gave one.
    std::filesystem::path shown_state() const {
        // A relative directory given as "./a/../st" is shown as "st"; an absolute one is shown as
        // the path the StateDir holds.
        const auto& dir = options_.state_dir;
        return dir.is_relative() ? dir.lexically_normal() : state_.path();
    }

    // ready_ latches, so "ready" is printed once even if serving() turns false and true again
    // after a power cycle. std::endl flushes, because a script may be waiting for this line.
    void note_ready() {
        if (ready_ || !instrument_->serving()) return;
        ready_ = true;
        out_ << "ready" << std::endl;
    }

    bool any_open() const {
        for (const auto& e : ports_)
            if (e.router->open()) return true;
        return false;
    }

    // Works the state out from all ports instead of counting opens and closes: when one of two
    // open ports closes, the hosts still count as open.
    void hosts_changed() {
        pacer_->note_host_opened();
        pacer_->set_hosts_open(any_open(), wall_now(), instrument_->world().now());
    }

    json status() const {
        World& world = instrument_->world();
        json ports = json::array();
        for (const auto& e : ports_) {
            json p{{"name", e.router->port().name()},
                   {"kind", to_string(e.router->port().kind())},
                   {"open", e.router->open()},
                   {"attached", e.router->attached()},
                   {"link", state_.link(e.router->port().name()).string()},
                   {"pty", e.pty->slave_path()}};
            if (e.tcp) p["tcp"] = e.tcp->where();
            ports.push_back(std::move(p));
        }
        json mcus = json::array();
        for (const auto& m : instrument_->mcu_states())
            mcus.push_back({{"name", m.name}, {"running", m.running}, {"reason", m.reason}});
        json s{{"time_ns", world.now()},
               {"time", format_virtual_time(world.now())},
               {"speed", pacer_->speed().text()},
               {"pacing", paused_              ? "paused"
                          : pacer_->flat_out() ? "flat out"
                                               : "real time"},
               {"model", instrument_->model()},
               {"serving", instrument_->serving()},
               {"state_dir", state_.path().string()},
               {"ports", std::move(ports)},
               {"mcus", std::move(mcus)}};
        if (panel_) s["panel"] = panel_->url();
        const json extra = instrument_->instrument_status();
        for (const auto& [k, v] : extra.items()) s[k] = v;
        return s;
    }

    void add_requests() {
        const std::vector<std::string> none;
        dispatcher_.add(
            "status",
            "virtual time (time_ns), speed, model (or the bench's device), ports, and mcus: "
            "name, running, reason for each MCU (a module held in reset is not running, "
            "reason \"held in reset\")",
            [this](const json&) { return status(); }, none);
        dispatcher_.add(
            "speed",
            "read the speed, or set it: {\"cmd\": \"speed\", \"factor\": 2} (a number or \"max\")",
            [this](const json& r) {
                if (r.contains("factor")) {
                    const json& f = r["factor"];
                    std::optional<Speed> s;
                    if (f.is_string()) s = Speed::parse(f.get<std::string>());
                    if (f.is_number() && Speed::in_range(f.get<double>()))
                        s = Speed{false, f.get<double>()};
                    if (!s)
                        throw ControlError(std::string("\"factor\" must be ") + Speed::kRangeText +
                                           " or \"max\"");
                    pacer_->set_speed(*s, wall_now(), instrument_->world().now());
                }
                return json{{"speed", pacer_->speed().text()}};
            },
            std::vector<std::string>{"factor"});
        dispatcher_.add(
            "quit",
            "stop qvsim as SIGINT does: the host ports close, stored data still on its way to "
            "the EEPROM is written (at most 10 s of virtual time, run at full speed), then qvsim "
            "exits with status 0",
            [this](const json&) {
                stop_ = true;
                return json{{"stopping", true}};
            },
            none);
        add_instrument_requests(dispatcher_, *instrument_);
    }

    // Virtual time under a test's control.
    bool paused() const override { return paused_; }
    void pause() override { paused_ = true; }
    void resume() override {
        if (!paused_) return;
        paused_ = false;
        pacer_->slip(wall_now(), instrument_->world().now());
    }
    Nanos now() const override { return instrument_->world().now(); }
    void run_for(Nanos ns) override {
        paused_ = true;
        take_host_input();
        World& world = instrument_->world();
        const Nanos end = world.now() + ns;
        while (world.now() < end) {
            world.run_until(std::min(end, world.now() + PacingLimits{}.max_step));
            for (auto& e : ports_) e.router->resume_if_room();
        }
    }

    // Whole milliseconds, flat out, until the instrument serves: the instant
    // it pauses at depends on the world alone. Signals still stop it.
    void run_paused_to_ready() {
        paused_ = true;
        World& world = instrument_->world();
        while (!instrument_->serving() && !stop_) {
            world.run_until(world.now() + kMillisecond);
            loop_.run_once(std::chrono::nanoseconds(0));
        }
        note_ready();
    }

    // Opens, closes and bytes of the host programs up to now enter the
    // instrument at the present instant. A terminal hands a program's write
    // to its master a moment later, so the terminals are looked at again
    // after a short wait while they still bring bytes.
    void take_host_input() {
        constexpr auto kSettle = std::chrono::milliseconds(2);
        for (int round = 0; round < 10; ++round) {
            const std::uint64_t before = host_writes_;
            for (auto& e : ports_) {
                e.pty->take_input();
                if (e.tcp) e.tcp->take_input();
                e.router->run_due(std::numeric_limits<WallNanos>::max());
            }
            if (round > 0 && host_writes_ == before) return;
            std::this_thread::sleep_for(kSettle);
        }
    }

    const QvsimOptions& options_;
    std::ostream& out_;
    StateDir state_;
    std::ofstream transcript_file_;
    std::unique_ptr<Transcript> transcript_;
    std::unique_ptr<Instrument> instrument_;
    std::optional<Pacer> pacer_;
    EventLoop loop_;
    StopSignals signals_;
    EventLoop::Id signal_watch_ = 0;
    std::vector<PortEntry> ports_;
    ControlDispatcher dispatcher_;
    std::unique_ptr<ControlServer> control_;
    std::unique_ptr<PanelServer> panel_;
    bool stop_ = false;
    bool ready_ = false;
    bool paused_ = false;
    std::uint64_t host_writes_ = 0;
};

} // namespace

// Returns 0 after help or a clean stop, 2 for bad usage, state directory or start errors the user
// can correct, and 1 for any other failure. The streams are parameters, so a caller can capture
// the output.
int run_qvsim(int argc, char** argv, const InstrumentFactory& factory, std::ostream& out,
              std::ostream& err) {
    const std::string program =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "qvsim";
    QvsimOptions options;
    try {
        // With argc of 0 there is no program name to skip; starting at argv + 1 would then put the
        // start of the range past its end.
        options =
            parse_qvsim_options(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    } catch (const UsageError& e) {
        err << program << ": " << e.what() << "\n"
            << "Try '" << program << " --help'.\n";
        return 2;
    }
    if (options.help) {
        out << qvsim_usage(program);
        return 0;
    }
    // Declared outside both try blocks so that start-up failures get their own messages and
    // statuses, while the finished session carries on into the next block.
    std::unique_ptr<Session> session;
    try {
        session = std::make_unique<Session>(options, factory, out);
    } catch (const StateDirError& e) {
        err << program << ": " << e.what() << "\n";
        return 2;
    } catch (const StartError& e) {
        err << program << ": " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        err << program << ": cannot start: " << e.what() << "\n";
        return 1;
    }
    try {
        session->print_table();
        session->run();
        // Tears everything down before status 0 is returned. If run() throws instead, the session
        // is destroyed as the function returns, so shutdown() is called on that path too.
        session.reset();
    } catch (const std::exception& e) {
        err << program << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

int run_qvsim(int argc, char** argv, const InstrumentFactory& factory) {
    return run_qvsim(argc, argv, factory, std::cout, std::cerr);
}

} // namespace sim
