// The front panel's web server: the page's static files, a live stream of the
// instrument's state, and the control requests.
//
//     GET  /            the page (index.html); GET /NAME any other file of the page
//     GET  /events      server-sent events: one `state` event now and one each
//                       time the state changed (see below)
//     POST /control     one control request as JSON (Content-Type
//                       application/json); the answer is the control socket's
//                       answer line for it, from the same dispatcher
//
// It runs on qvsim's one thread: its descriptors sit in the EventLoop, and
// qvsim calls after_step() after each step of the world. The state event is
//
//     {"time_ns": ..., "speed": "1", "pacing": "real time", "model": ..., "serving": ...,
//      "mcus": [...], "requests": [...], "outputs": {...}, "display": {...} | null}
//
// built from the dispatcher's own `status`, `outputs` and (where the
// instrument has it) `display` answers. A change is news only where the page
// shows it: numbers at one decimal (a temperature settling by millionths of
// a degree sends nothing), and a module's Ext enable line, which doubles as
// its pass square wave, not on its own. Virtual time alone is no change: in
// real-time pacing the page runs its clock on from time_ns and the speed, so
// an instrument at rest costs no wake-up and no byte. Samples are taken at
// most every sample_interval of wall time while a browser watches.
//
// The panel is as private as the control socket: every request must carry
// the server's token, a secret qvsim prints with the panel's address
// (http://HOST:PORT/?token=T). A request that names it in its query gets its
// answer with a cookie holding it (HttpOnly, SameSite=Strict, named after the
// port so that two panels on one host keep theirs apart), so the page's own
// requests carry it from then on. Any other request gets 403.
//
// Capacity is never held by a client that does not finish its request: a
// connection that has not completed a request within request_timeout of its
// opening or its last answer is closed (408 when it had begun one), and a
// newcomer beyond `connections` takes the place of the connection idle the
// longest, one that never showed the token first; only event streams and
// requests in progress are never pushed out, and when they alone fill the
// places the newcomer gets 503.
//
// HTTP is parsed by Boost.Beast's parser, fed from our own non-blocking
// sockets, so there is no second event loop and no thread. Bad input gets an
// HTTP error and the connection is closed: 400 malformed, 404 unknown path,
// 405 method not served on that path, 413 body too large, 415 not JSON, 431
// header too large, 503 too many connections. A browser that stops reading
// its event stream is dropped once event_backlog bytes wait for it; an HTTP
// client that never reads its answers is not read from either, so it holds
// at most one answer's memory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bridges/event_loop.hpp"
#include "bridges/fd.hpp"
#include "bridges/pacer.hpp"
#include "bridges/tcp_bridge.hpp"
#include "control/control_dispatcher.hpp"

namespace sim {

struct PanelLimits {
    std::size_t header_bytes = 8192;
    std::size_t body_bytes = 65536;
    std::size_t connections = 64;
    std::size_t event_backlog = 1 << 20; // unsent event bytes before a browser is dropped
    WallNanos sample_interval = 20'000'000;
    WallNanos request_timeout = 10'000'000'000;
};

class PanelServer {
  public:
    using WallClock = std::function<WallNanos()>;

    // Reads every file under `www` (the page) now. Throws std::system_error
    // when it cannot listen, std::runtime_error when `www` has no index.html
    // or the token is empty.
    PanelServer(EventLoop& loop, const TcpEndpoint& where, std::string token,
                const ControlDispatcher& dispatcher, const std::filesystem::path& www,
                WallClock wall, PanelLimits limits = {});
    ~PanelServer();
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;

    std::string where() const; // "127.0.0.1:7170"
    std::string url() const;   // "http://127.0.0.1:7170/?token=..."
    std::string cookie_name() const;
    std::uint16_t port() const; // the bound port (useful when asked for port 0)
    std::size_t connections() const { return clients_.size(); }
    std::size_t watchers() const; // connections holding an event stream

    // Call after each step of the world (and after anything else that may
    // change the instrument). Returns how long (wall nanoseconds) until it
    // wants to be called again, when a sample is due later; nullopt when it
    // needs no call until the next step.
    std::optional<WallNanos> after_step();

  private:
    struct Client;
    struct File {
        std::string content_type;
        std::string body;
    };
    void load_page(const std::filesystem::path& www);
    void on_accept();
    void on_client(int key, short revents);
    void read_from(Client& c);
    void parse(Client& c);
    void respond(Client& c);
    void send_error(Client& c, unsigned status, std::string_view why);
    void start_events(Client& c);
    void flush(int key);
    void drop(int key);
    void drop_answered(); // those answered and shut that have not closed yet
    bool make_room();     // pushes out the longest idle connection; false when none may go
    bool has_token(const std::string& target, std::string_view cookies) const;
    void arm_timeouts();
    void on_timeouts();
    void update_events(Client& c);
    nlohmann::json sample() const;
    void push(const nlohmann::json& state);

    EventLoop& loop_;
    const ControlDispatcher& dispatcher_;
    WallClock wall_;
    PanelLimits limits_;
    UniqueFd listen_;
    EventLoop::Id listen_watch_ = 0;
    std::string where_;
    std::string token_;
    EventLoop::Id timeout_timer_ = 0;
    bool loopback_only_ = false;        // listening on loopback: Host must name it too
    std::map<std::string, File> files_; // by URL path
    std::map<int, std::unique_ptr<Client>> clients_;
    std::string last_state_; // the last state event's data, without time_ns
    std::string last_event_; // the last state event as sent
    std::optional<WallNanos> last_sample_;
};

} // namespace sim
