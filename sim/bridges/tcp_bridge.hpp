// A host port on a TCP socket. One client at a time: while a client is
// connected, a second one reads one line saying so and the connection ends,
// so the first keeps an undisturbed session. A client that has left before
// the newcomer came, its end not yet read, is seen off first: a program that
// reconnects at once is served.
// A client connecting counts as opening the port, its disconnecting as
// closing it. While the device is detached the listening socket is not
// served: new clients wait in the backlog until the device is back.
// Input is read only while the port has room for it; a client that leaves
// while its input waits takes what it left unread with it.
#pragma once
#include <sys/socket.h>

#include <string>

#include "bridges/event_loop.hpp"
#include "bridges/fd.hpp"
#include "bridges/port_router.hpp"

namespace sim {

struct TcpEndpoint {
    std::string host; // as the user wrote it: "127.0.0.1", "localhost", "::1"
    std::uint16_t port = 0;
};

// "HOST:PORT", "[V6ADDR]:PORT". Returns nullopt when malformed or PORT is 0.
std::optional<TcpEndpoint> parse_tcp_endpoint(std::string_view text);

// A non-blocking listening socket on the first address of `where` that
// binds, queueing connections at the system maximum; `receive_window`
// bytes of receive buffer for accepted sockets, or the default when 0. Throws
// std::system_error (address in use, ...) or
// std::runtime_error (unknown host).
UniqueFd listen_tcp(const TcpEndpoint& where, int receive_window);
// "HOST:PORT", with brackets around an IPv6 address.
std::string endpoint_text(const TcpEndpoint& where);

class TcpBridge final : public Transport {
  public:
    // Binds and listens; throws std::system_error (address in use, unknown
    // host, ...).
    TcpBridge(EventLoop& loop, PortRouter& router, const TcpEndpoint& where);
    ~TcpBridge() override;
    TcpBridge(const TcpBridge&) = delete;
    TcpBridge& operator=(const TcpBridge&) = delete;

    std::uint16_t port() const { return port_; }

    void send(std::span<const std::uint8_t> bytes) override;
    void detach() override;
    void attach() override;
    std::string where() const override { return where_; }
    void resume_input() override;
    // Brings in at once a newcomer waiting to be accepted and what the client
    // has sent so far, as the event loop would: a paused instrument takes its
    // host input this way before it runs on.
    void take_input();

  private:
    static constexpr int kReceiveBuffer = 4096;
    void on_listen();
    void on_client(short revents);
    void pump_input();
    void client_left();
    void drop_client(bool tell_router);
    void notice_departure();
    void refuse(UniqueFd newcomer);
    void update_client_events();

    EventLoop& loop_;
    PortRouter& router_;
    UniqueFd listen_;
    EventLoop::Id listen_watch_ = 0;
    EventLoop::Id backoff_ = 0; // the timer that resumes accepting
    UniqueFd client_;
    EventLoop::Id client_watch_ = 0;
    OutBuffer out_;
    bool throttled_ = false; // input left unread until the port has room
    bool held_back_ = false; // the client has written faster than the line
    std::string where_;
    std::uint16_t port_ = 0;
};

} // namespace sim
