// What the bridge tests share: a scratch directory, an event loop and a way
// to let the loop handle what the kernel has to tell it.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "bridges/event_loop.hpp"

namespace qvtest {

class ScratchDir {
  public:
    ScratchDir() {
        std::string t = (std::filesystem::temp_directory_path() / "qvsim-test-XXXXXX").string();
        path_ = ::mkdtemp(t.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Runs the loop until `done` holds. The bound is only there so that a broken
// bridge fails the test instead of hanging it.
inline bool run_until(sim::EventLoop& loop, const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) loop.run_once(std::chrono::milliseconds(50));
    return done();
}

// Handles whatever is pending now, without waiting for more.
inline void settle(sim::EventLoop& loop) {
    while (loop.run_once(std::chrono::milliseconds(20)) > 0) {
    }
}

inline std::string read_available(int fd, std::size_t want) {
    std::string s;
    char buf[256];
    for (int i = 0; i < 100 && s.size() < want; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
}

// A client socket connected to `port` on 127.0.0.1.
inline int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

inline void write_all(int fd, std::string_view s) {
    ASSERT_EQ(::write(fd, s.data(), s.size()), ssize_t(s.size()));
}

} // namespace qvtest
