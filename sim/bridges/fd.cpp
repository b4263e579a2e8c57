/*
 * Wraps the system calls the bridges make on descriptors, turning set-up failures into exceptions
 * and a full descriptor into an ordinary result that leaves the unsent bytes buffered for a later
 * try.
 */
#include "bridges/fd.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace sim {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void OutBuffer::append(std::span<const std::uint8_t> bytes) {
    data_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (data_.size() > limit_) {
        // With a limit of 10, 8 bytes stored and 5 appended, the 3 oldest go; a single chunk above
        // the limit keeps only its tail.
        const std::size_t excess = data_.size() - limit_;
        data_.erase(0, excess);
        dropped_ += excess;
    }
}

bool OutBuffer::write_to(int fd, bool socket) {
    while (!data_.empty()) {
        // MSG_NOSIGNAL makes a vanished peer an EPIPE error here instead of a SIGPIPE to the
        // process.
        const ssize_t n = socket ? ::send(fd, data_.data(), data_.size(), MSG_NOSIGNAL)
                                 : ::write(fd, data_.data(), data_.size());
        if (n > 0) {
            data_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    return true;
}

int listen_backlog() {
    int n = 0;
    if (std::FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
        if (std::fscanf(f, "%d", &n) != 1) n = 0;
        std::fclose(f);
    }
    return std::max(n, SOMAXCONN);
}

bool out_of_descriptors(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

void throw_errno(const std::string& what) {
    // Reads errno, so call it before anything else can overwrite the failed call's value.
    throw std::system_error(errno, std::generic_category(), what);
}

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw_errno("fcntl O_NONBLOCK");
}

} // namespace sim
