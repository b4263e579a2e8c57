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
                             const ControlDispatcher& dispatcher)
    : loop_(loop), path_(std::move(path)), dispatcher_(dispatcher) {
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
    if (::listen(listen_.get(), 8) != 0) throw_errno("listen " + p);
    listen_watch_ = loop_.watch(listen_.get(), POLLIN, [this](short) { on_accept(); });
}

ControlServer::~ControlServer() {
    while (!clients_.empty()) drop(clients_.begin()->first);
    loop_.unwatch(listen_watch_);
    listen_.reset();
    ::unlink(path_.c_str());
}

void ControlServer::on_accept() {
    for (;;) {
        const int fd = ::accept4(listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        Client& c = clients_[fd];
        c.fd.reset(fd);
        c.watch = loop_.watch(fd, POLLIN, [this, fd](short r) { on_client(fd, r); });
    }
}

void ControlServer::drop(int key) {
    auto it = clients_.find(key);
    if (it == clients_.end()) return;
    loop_.unwatch(it->second.watch);
    clients_.erase(it); // closes the descriptor; a partial line goes with it
}

void ControlServer::on_client(int key, short revents) {
    auto it = clients_.find(key);
    if (it == clients_.end()) return;
    Client& c = it->second;
    if (revents & POLLOUT) {
        if (!c.out.write_to(c.fd.get(), true)) return drop(key);
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
            if (n == 0) return drop(key);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                return drop(key);
            }
            for (ssize_t i = 0; i < n; ++i) {
                const char ch = buf[i];
                if (ch != '\n') {
                    if (c.skipping) continue;
                    c.in += ch;
                    if (c.in.size() > kMaxLine) {
                        c.in.clear();
                        c.skipping = true;
                    }
                    continue;
                }
                std::string answer;
                if (c.skipping) {
                    answer =
                        nlohmann::json{{"ok", false},
                                       {"error", "request line longer than " +
                                                     std::to_string(kMaxLine) + " bytes, ignored"}}
                            .dump();
                } else if (c.in.find_first_not_of(" \t\r") == std::string::npos) {
                    c.in.clear();
                    continue; // blank lines are not requests
                } else {
                    answer = dispatcher_.handle_line(c.in);
                }
                c.in.clear();
                c.skipping = false;
                answer += '\n';
                c.out.append({reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()});
            }
        }
        if (!c.out.write_to(c.fd.get(), true)) return drop(key);
    }
    loop_.set_events(c.watch, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)));
}

} // namespace sim
