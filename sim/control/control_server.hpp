// The control socket: a Unix stream socket (mode 0600: only the user who runs
// qvsim may drive the instrument) serving the dispatcher's requests to any
// number of clients, one answer line per request line, in order. A line
// longer than kMaxLine is answered with an error and skipped; a partial line
// left by a client that disconnects is discarded unread.
//
// Every request gets its whole answer: answers are never dropped. While a
// client's unread answers exceed kOutputHighWater its further requests are
// not read, so a client that sends without reading holds up only itself.
// A client that shuts down its sending side still gets the answers to the
// requests it sent before. An empty line gets an error answer like any other
// line that is no request.
//
// At most kMaxClients are served at once: a client beyond them reads one
// error line saying so, and its connection ends. A line begun but not ended
// within kLineTimeout is answered with an error and the connection closed,
// so a stalled client holds its place no longer than that. An idle client
// (no partial line) may stay as long as it likes: it costs no wake-up.
#pragma once
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "bridges/event_loop.hpp"
#include "bridges/fd.hpp"
#include "control/control_dispatcher.hpp"

namespace sim {

class ControlServer {
  public:
    static constexpr std::size_t kMaxLine = 1 << 20;
    static constexpr std::size_t kOutputHighWater = 1 << 16;
    static constexpr std::size_t kMaxClients = 64;
    static constexpr std::chrono::milliseconds kLineTimeout{10'000};

    // Replaces a stale socket at `path`. Throws std::system_error, or
    // std::runtime_error when the path is too long for a socket address.
    ControlServer(EventLoop& loop, std::filesystem::path path, const ControlDispatcher& dispatcher,
                  std::chrono::milliseconds line_timeout = kLineTimeout);
    ~ControlServer(); // closes every client and removes the socket file
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::size_t clients() const { return clients_.size(); }

  private:
    struct Client {
        UniqueFd fd;
        EventLoop::Id watch = 0;
        std::string in; // received, not yet answered
        OutBuffer out{std::numeric_limits<std::size_t>::max()};
        bool skipping = false; // inside an over-long line
        bool eof = false;      // the client sends no more
        // When the partial line now in `in` began (the line time-out runs from there).
        std::optional<std::chrono::steady_clock::time_point> line_started;
    };
    void on_accept();
    void pause_accepting();
    void on_client(int key, short revents);
    // Answers the complete lines received, as far as the output allows.
    void serve(Client& c);
    std::string answer_to(Client& c, std::string_view line) const;
    static bool waiting_on_output(const Client& c);
    void drop(int key);
    void refuse(int fd);
    void note_partial_line(Client& c);
    void arm_line_timer();
    void on_line_timer();

    EventLoop& loop_;
    std::filesystem::path path_;
    const ControlDispatcher& dispatcher_;
    UniqueFd listen_;
    EventLoop::Id listen_watch_ = 0;
    EventLoop::Id backoff_ = 0;    // the timer that resumes accepting
    EventLoop::Id line_timer_ = 0; // the next line time-out due, if any
    std::chrono::milliseconds line_timeout_;
    std::map<int, Client> clients_; // by descriptor
};

} // namespace sim
