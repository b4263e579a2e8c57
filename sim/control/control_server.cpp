#include "control/control_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {

ControlServer::ControlServer(EventLoop& loop, std::filesystem::path path,
                             const ControlDispatcher& dispatcher,
                             std::chrono::milliseconds line_timeout)
    : loop_(loop), path_(std::move(path)), dispatcher_(dispatcher), line_timeout_(line_timeout) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = path_.string();
    if (p.size() >= sizeof addr.sun_path)
        throw std::runtime_error("control socket path too long (" + std::to_string(p.size()) +
                                 " bytes, at most " + std::to_string(sizeof addr.sun_path - 1) +
                                 "): " + p);
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    listen_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listen_) throw_errno("socket");
    ::unlink(p.c_str());
    // Created 0600 from the start, so there is no moment another user could
    // connect.
    const mode_t old = ::umask(0177);
    const int rc = ::bind(listen_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int bind_errno = errno;
    ::umask(old);
    if (rc != 0) {
        errno = bind_errno;
        throw_errno("bind " + p);
    }
    ::chmod(p.c_str(), 0600);
    if (::listen(listen_.get(), listen_backlog()) != 0) throw_errno("listen " + p);
    listen_watch_ = loop_.watch(listen_.get(), POLLIN, [this](short) { on_accept(); });
}

ControlServer::~ControlServer() {
    loop_.cancel(backoff_);
    loop_.cancel(line_timer_);
    while (!clients_.empty()) drop(clients_.begin()->first);
    loop_.unwatch(listen_watch_);
    listen_.reset();
    ::unlink(path_.c_str());
}

void ControlServer::on_accept() {
    for (;;) {
        const int fd = ::accept4(listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (out_of_descriptors(errno)) pause_accepting();
            return;
        }
        if (clients_.size() >= kMaxClients) {
            refuse(fd);
            continue;
        }
        Client& c = clients_[fd];
        c.fd.reset(fd);
        c.watch = loop_.watch(fd, POLLIN, [this, fd](short r) { on_client(fd, r); });
    }
}

namespace {

std::string error_answer(const std::string& text) {
    return nlohmann::json{{"ok", false}, {"error", text}}.dump() + "\n";
}

} // namespace

void ControlServer::refuse(int fd) {
    UniqueFd c(fd);
    // One short line fits any socket's buffer; the client reads it, then
    // the end.
    const std::string why =
        error_answer("too many control connections (at most " + std::to_string(kMaxClients) +
                     "); close one and connect again");
    (void)::send(c.get(), why.data(), why.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(c.get(), SHUT_WR);
}

void ControlServer::note_partial_line(Client& c) {
    const bool partial = !c.eof && !c.in.empty() && c.in.find('\n') == std::string::npos;
    if (!partial) {
        c.line_started.reset();
        return;
    }
    if (c.line_started) return;
    c.line_started = std::chrono::steady_clock::now();
    if (line_timer_ == 0) arm_line_timer();
}

void ControlServer::arm_line_timer() {
    std::optional<std::chrono::steady_clock::time_point> first;
    for (const auto& [fd, c] : clients_)
        if (c.line_started && (!first || *c.line_started < *first)) first = c.line_started;
    if (!first) return;
    const auto due = *first + line_timeout_ - std::chrono::steady_clock::now();
    line_timer_ = loop_.call_after(std::max<std::chrono::nanoseconds>(due, {}), [this] {
        line_timer_ = 0;
        on_line_timer();
    });
}

void ControlServer::on_line_timer() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [fd, c] : clients_) {
        if (!c.line_started || now - *c.line_started < line_timeout_) continue;
        // The answer goes out, then the connection ends: the client stops
        // waiting, and its place is free for another.
        const std::string why = error_answer(
            "request line not ended within " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::seconds>(line_timeout_).count()) +
            " s; connection closed");
        c.out.append({reinterpret_cast<const std::uint8_t*>(why.data()), why.size()});
        c.in.clear();
        c.line_started.reset();
        c.eof = true;
        ::shutdown(c.fd.get(), SHUT_RD);
        loop_.set_events(c.watch, POLLOUT);
    }
    arm_line_timer();
}

void ControlServer::pause_accepting() {
    // The connection waits in the queue; polling for it again at once would
    // only spin until a descriptor is free.
    loop_.set_events(listen_watch_, 0);
    backoff_ = loop_.call_after(kAcceptBackoff, [this] {
        backoff_ = 0;
        loop_.set_events(listen_watch_, POLLIN);
    });
}

void ControlServer::drop(int key) {
    auto it = clients_.find(key);
    if (it == clients_.end()) return;
    loop_.unwatch(it->second.watch);
    clients_.erase(it); // closes the descriptor; a partial line goes with it
}

std::string ControlServer::answer_to(Client& c, std::string_view line) const {
    if (c.skipping || line.size() > kMaxLine) {
        c.skipping = false;
        return nlohmann::json{
            {"ok", false},
            {"error", "request line longer than " + std::to_string(kMaxLine) + " bytes, ignored"}}
            .dump();
    }
    if (line.find_first_not_of(" \t\r") == std::string_view::npos)
        return nlohmann::json{{"ok", false},
                              {"error", "an empty line is no request: send one JSON object a line, "
                                        "e.g. {\"cmd\": \"status\"}"}}
            .dump();
    return dispatcher_.handle_line(line);
}

void ControlServer::serve(Client& c) {
    std::size_t at = 0;
    while (c.out.size() < kOutputHighWater) {
        const std::size_t nl = c.in.find('\n', at);
        if (nl == std::string::npos) break;
        std::string answer = answer_to(c, std::string_view(c.in).substr(at, nl - at));
        at = nl + 1;
        answer += '\n';
        c.out.append({reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()});
    }
    c.in.erase(0, at);
    if (c.in.find('\n') == std::string::npos && c.in.size() > kMaxLine) {
        c.in.clear();
        c.skipping = true;
    }
    if (c.skipping) c.in.clear(); // the rest of an over-long line is not kept
}

bool ControlServer::waiting_on_output(const Client& c) {
    // A line still unanswered means the answers before it fill the buffer.
    return c.out.size() >= kOutputHighWater || c.in.find('\n') != std::string::npos;
}

void ControlServer::on_client(int key, short revents) {
    auto it = clients_.find(key);
    if (it == clients_.end()) return;
    Client& c = it->second;
    if ((revents & POLLOUT) && !c.out.write_to(c.fd.get(), true)) return drop(key);
    if ((revents & (POLLIN | POLLHUP | POLLERR)) && !c.eof && !waiting_on_output(c)) {
        char buf[65536];
        const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        if (n == 0) {
            // The client has finished sending; what it asked before that is
            // still answered. Its partial last line is not a request.
            c.eof = true;
            if (const auto nl = c.in.rfind('\n'); nl != std::string::npos)
                c.in.resize(nl + 1);
            else
                c.in.clear();
        } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return drop(key);
        } else if (n > 0) {
            c.in.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Answer and write until the socket is full or every line is answered.
    do {
        serve(c);
        if (!c.out.write_to(c.fd.get(), true)) return drop(key);
    } while (c.out.empty() && c.in.find('\n') != std::string::npos);
    // A client that does not read its answers is not read either: its
    // requests wait in its own socket, and it slows down no one else.
    const bool more_to_answer = c.in.find('\n') != std::string::npos;
    if (c.eof && c.out.empty() && !more_to_answer) return drop(key);
    note_partial_line(c);
    short events = 0;
    if (!c.eof && !waiting_on_output(c)) events |= POLLIN;
    if (!c.out.empty()) events |= POLLOUT;
    loop_.set_events(c.watch, events);
}

} // namespace sim
