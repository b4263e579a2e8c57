#include "bridges/port_router.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "fake_port.hpp"

namespace {

class FakeTransport final : public sim::Transport {
public:
    void send(std::span<const std::uint8_t> b) override { got.append(reinterpret_cast<const char*>(b.data()), b.size()); }
    void detach() override { detached = true; }
    void attach() override { detached = false; }
    std::string where() const override { return "fake"; }
    std::string got;
    bool detached = false;
};

std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct RouterTest : ::testing::Test {
    RouterTest() : router(port, clock, &transcript, [] { return sim::WallNanos{0}; }) {
        router.add_transport(pty);
        router.add_transport(tcp);
    }
    sim::EventQueue clock;
    qvtest::FakePort port;
    std::ostringstream log;
    sim::Transcript transcript{log};
    sim::PortRouter router;
    FakeTransport pty, tcp;
};

TEST_F(RouterTest, PortIsOpenWhileAnyTransportHasAHost) {
    router.host_connected(pty);
    router.host_connected(tcp);
    router.host_connected(tcp); // repeated news changes nothing
    router.host_disconnected(pty);
    EXPECT_TRUE(router.open());
    EXPECT_EQ(port.transitions(), "open");
    router.host_disconnected(tcp);
    router.host_disconnected(tcp);
    EXPECT_EQ(port.transitions(), "open close");
}

TEST_F(RouterTest, DeviceOutputReachesConnectedHostsOnlyAndIsTranscribed) {
    port.send("lost\n"); // nobody open
    router.host_connected(tcp);
    port.send("hi\n");
    router.host_bytes(bytes("go\r"));
    EXPECT_EQ(tcp.got, "hi\n");
    EXPECT_EQ(pty.got, "");
    EXPECT_EQ(port.received, "go\r");
    transcript.flush_all();
    EXPECT_EQ(log.str(), "0.000000000 cdc-a d>h hi\\n\n0.000000000 cdc-a h>d go\\r\n");
}

TEST_F(RouterTest, DetachCutsEveryHostWithoutACloseAndAttachStartsAfresh) {
    int changes = 0;
    router.on_open_change([&] { ++changes; });
    router.host_connected(pty);
    port.detach();
    EXPECT_TRUE(pty.detached && tcp.detached);
    EXPECT_FALSE(router.open());
    router.host_connected(pty); // a host cannot get in while the device is away
    router.host_bytes(bytes("x"));
    EXPECT_EQ(port.transitions(), "open");
    EXPECT_EQ(port.received, "");
    port.attach();
    EXPECT_FALSE(pty.detached);
    router.host_connected(pty);
    EXPECT_EQ(port.transitions(), "open open");
    EXPECT_EQ(changes, 3);
}

} // namespace
