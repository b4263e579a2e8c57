// The control socket: a Unix stream socket (mode 0600: only the user who runs
// qvsim may drive the instrument) serving the dispatcher's requests to any
// number of clients, one answer line per request line, in order. A line
// longer than kMaxLine is answered with an error and skipped; a partial line
// left by a client that disconnects is discarded unread.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "bridges/event_loop.hpp"
#include "bridges/fd.hpp"
#include "control/control_dispatcher.hpp"

namespace sim {

class ControlServer {
  public:
    static constexpr std::size_t kMaxLine = 1 << 20;

    // Replaces a stale socket at `path`. Throws std::system_error, or
    // std::runtime_error when the path is too long for a socket address.
    ControlServer(EventLoop& loop, std::filesystem::path path, const ControlDispatcher& dispatcher);
    ~ControlServer(); // closes every client and removes the socket file
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::size_t clients() const { return clients_.size(); }

  private:
    struct Client {
        UniqueFd fd;
        EventLoop::Id watch = 0;
        std::string in;
        OutBuffer out;
        bool skipping = false; // inside an over-long line
    };
    void on_accept();
    void on_client(int key, short revents);
    void drop(int key);

    EventLoop& loop_;
    std::filesystem::path path_;
    const ControlDispatcher& dispatcher_;
    UniqueFd listen_;
    EventLoop::Id listen_watch_ = 0;
    std::map<int, Client> clients_; // by descriptor
};

} // namespace sim
