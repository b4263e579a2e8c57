#include "bridges/tcp_bridge.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <system_error>

namespace sim {

std::optional<TcpEndpoint> parse_tcp_endpoint(std::string_view text) {
    std::string_view host;
    std::string_view port;
    if (text.starts_with('[')) {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos)
            return std::nullopt; // bare IPv6 needs brackets
    }
    unsigned value = 0;
    const auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (host.empty() || port.empty() || ec != std::errc{} || p != port.data() + port.size() ||
        value == 0 || value > 65535)
        return std::nullopt;
    return TcpEndpoint{std::string(host), static_cast<std::uint16_t>(value)};
}

UniqueFd listen_tcp(const TcpEndpoint& where, int receive_window) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(where.port);
    if (const int rc = ::getaddrinfo(where.host.c_str(), service.c_str(), &hints, &res); rc != 0)
        throw std::runtime_error("cannot resolve " + where.host + ": " + ::gai_strerror(rc));
    UniqueFd listening;
    int err = 0;
    for (addrinfo* ai = res; ai != nullptr && !listening; ai = ai->ai_next) {
        UniqueFd s(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            ai->ai_protocol));
        if (!s) {
            err = errno;
            continue;
        }
        const int one = 1;
        ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // A small window where asked (clients inherit it): a client that
        // writes faster than the line is held back after a few kilobytes,
        // and its close, queued behind what it has sent, is seen soon after
        // it stops.
        if (receive_window > 0)
            ::setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &receive_window, sizeof receive_window);
        if (::bind(s.get(), ai->ai_addr, ai->ai_addrlen) != 0 ||
            ::listen(s.get(), listen_backlog()) != 0) {
            err = errno;
            continue;
        }
        listening = std::move(s);
    }
    ::freeaddrinfo(res);
    if (!listening) {
        errno = err;
        throw_errno("cannot listen on " + where.host + ":" + service);
    }
    return listening;
}

std::string endpoint_text(const TcpEndpoint& where) {
    return (where.host.find(':') != std::string::npos ? "[" + where.host + "]" : where.host) + ":" +
           std::to_string(where.port);
}

TcpBridge::TcpBridge(EventLoop& loop, PortRouter& router, const TcpEndpoint& where)
    : loop_(loop), router_(router), listen_(listen_tcp(where, kReceiveBuffer)) {
    port_ = where.port;
    where_ = endpoint_text(where);
    listen_watch_ =
        loop_.watch(listen_.get(), router_.attached() ? POLLIN : 0, [this](short) { on_listen(); });
}

TcpBridge::~TcpBridge() {
    loop_.cancel(backoff_);
    drop_client(false);
    loop_.unwatch(listen_watch_);
}

void TcpBridge::on_listen() {
    for (;;) {
        UniqueFd c(::accept4(listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!c) {
            // EAGAIN, or a client that gave up while queued. Out of
            // descriptors the connection stays queued: pause rather than spin.
            if (out_of_descriptors(errno)) {
                loop_.set_events(listen_watch_, 0);
                backoff_ = loop_.call_after(kAcceptBackoff, [this] {
                    backoff_ = 0;
                    if (router_.attached()) loop_.set_events(listen_watch_, POLLIN);
                });
            }
            return;
        }
        // One client at a time. The one we hold may have left already, its
        // end not yet seen (a program that reconnects at once): look first.
        if (client_) notice_departure();
        if (client_) {
            refuse(std::move(c));
            continue;
        }
        const int one = 1;
        ::setsockopt(c.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

        client_ = std::move(c);
        out_.clear();
        client_watch_ = loop_.watch(client_.get(), POLLIN, [this](short r) { on_client(r); });
        router_.host_connected(*this);
    }
}

void TcpBridge::notice_departure() {
    if (!throttled_) return pump_input(); // reads what it left, and its end
    pollfd p{client_.get(), POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) client_left();
}

void TcpBridge::refuse(UniqueFd c) {
    const std::string why = "qvsim: " + std::string(router_.port().name()) +
                            " serves one TCP client at a time and has one\r\n";
    (void)::send(c.get(), why.data(), why.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(c.get(), SHUT_WR);
    // What it sent unread would turn the close into a reset that loses the reason.
    char drain[1024];
    while (::recv(c.get(), drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
}

void TcpBridge::on_client(short revents) {
    if (revents & POLLOUT) {
        if (!out_.write_to(client_.get(), true)) return drop_client(true);
        update_client_events();
    }
    if (throttled_ && (revents & (POLLRDHUP | POLLHUP | POLLERR))) return client_left();
    if (revents & (POLLIN | POLLHUP | POLLERR)) pump_input();
}

void TcpBridge::pump_input() {
    std::uint8_t buf[4096];
    while (client_) {
        const std::size_t room = std::min(sizeof buf, router_.input_room());
        if (room == 0) {
            // The line is behind: leave the rest in the socket, whose window
            // closes until the client's sends block.
            throttled_ = true;
            held_back_ = true;
            return update_client_events();
        }
        const ssize_t n = ::recv(client_.get(), buf, room, 0);
        if (n > 0) {
            router_.host_bytes({buf, static_cast<std::size_t>(n)});
            continue; // the device may have gone away meanwhile
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        return client_left(); // end of stream or a reset
    }
}

void TcpBridge::client_left() {
    // A client that wrote faster than the line and left: what it left unread
    // and what still waits for the line go with it, so the next client is
    // not kept waiting behind answers nobody reads.
    if (held_back_) {
        const int fd = client_.get();
        router_.writer_left([fd](std::uint8_t* buf, std::size_t size) {
            return static_cast<long>(::recv(fd, buf, size, MSG_DONTWAIT));
        });
    }
    drop_client(true);
}

void TcpBridge::take_input() {
    if (router_.attached() && backoff_ == 0) on_listen();
    if (client_ && !throttled_) pump_input();
}

void TcpBridge::resume_input() {
    if (!throttled_ || !client_) return;
    throttled_ = false;
    update_client_events();
    pump_input();
}

void TcpBridge::drop_client(bool tell_router) {
    if (!client_) return;
    loop_.unwatch(client_watch_);
    client_watch_ = 0;
    client_.reset();
    out_.clear();
    throttled_ = false;
    held_back_ = false;
    if (tell_router) router_.host_disconnected(*this);
}

void TcpBridge::update_client_events() {
    if (client_)
        loop_.set_events(client_watch_, static_cast<short>((throttled_ ? POLLRDHUP : POLLIN) |
                                                           (out_.empty() ? 0 : POLLOUT)));
}

void TcpBridge::send(std::span<const std::uint8_t> bytes) {
    if (!client_) return;
    out_.append(bytes);
    // A failed write means the client is gone; poll reports it and the
    // disconnect runs from there, not in the middle of the device's output.
    if (!out_.write_to(client_.get(), true)) out_.clear();
    update_client_events();
}

void TcpBridge::detach() {
    drop_client(false);
    loop_.set_events(listen_watch_, 0);
}

void TcpBridge::attach() { loop_.set_events(listen_watch_, POLLIN); }

} // namespace sim
