// Small helpers for the bridges' file descriptors.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace sim {

// Owns one descriptor; closes it when replaced or destroyed.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Bytes for a non-blocking descriptor that did not take them all at once.
// Beyond `limit` the oldest are dropped: a host that never reads loses old
// output, as it would on the instrument, and qvsim's memory stays bounded.
class OutBuffer {
  public:
    explicit OutBuffer(std::size_t limit = 1 << 20) : limit_(limit) {}
    void append(std::span<const std::uint8_t> bytes);
    bool empty() const { return data_.empty(); }
    std::size_t size() const { return data_.size(); }
    std::uint64_t dropped() const { return dropped_; }
    void clear() { data_.clear(); }
    // Writes as much as the descriptor takes. Returns false on an error other
    // than "would block" (the peer is gone).
    bool write_to(int fd, bool socket);

  private:
    std::string data_;
    std::size_t limit_;
    std::uint64_t dropped_ = 0;
};

// The longest listen queue the system grants (net.core.somaxconn, or
// SOMAXCONN where that cannot be read), so that a burst of connects is
// queued rather than refused or retried.
int listen_backlog();
// Whether a failed accept() means the process or system is out of
// descriptors or memory: the connection stays queued, so the listener must
// pause instead of being polled again at once.
bool out_of_descriptors(int err);
// How long a listener pauses then.
constexpr std::chrono::milliseconds kAcceptBackoff{100};

// Throws std::system_error naming `what` and the errno.
[[noreturn]] void throw_errno(const std::string& what);
void set_nonblocking(int fd);

} // namespace sim
