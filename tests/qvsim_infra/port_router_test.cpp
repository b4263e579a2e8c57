#include "bridges/port_router.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "fake_port.hpp"

namespace {

class FakeTransport final : public sim::Transport {
  public:
    void send(std::span<const std::uint8_t> b) override {
        got.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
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

// With an open delay the port hears of an open only once its moment has
// passed, and not at all when the program closed again before that. What the
// program wrote in the meantime reaches the port right after the open, in
// order; a program that left before the open takes its bytes with it.
TEST_F(RouterTest, DelayedOpenReachesThePortWhenDueWithTheBytesWrittenMeanwhile) {
    router.set_open_delay(20);
    router.host_connected(pty);
    EXPECT_TRUE(router.open());
    router.host_bytes(bytes("CSS?"));
    router.host_bytes(bytes("\r"));
    EXPECT_EQ(router.run_due(5), std::optional<sim::WallNanos>(15));
    EXPECT_EQ(port.calls, std::vector<std::string>{});
    EXPECT_EQ(router.run_due(20), std::nullopt);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"open", "bytes"}));
    EXPECT_EQ(port.received, "CSS?\r");
    router.host_bytes(bytes("C?\r"));
    EXPECT_EQ(port.received, "CSS?\rC?\r");
    router.host_disconnected(pty);
    EXPECT_EQ(port.transitions(), "open close");

    router.host_connected(pty); // due at 20 by the fixture's clock
    router.host_bytes(bytes("gone\r"));
    router.host_disconnected(pty);
    EXPECT_EQ(router.run_due(100), std::nullopt);
    router.host_connected(pty);
    EXPECT_EQ(router.run_due(100), std::nullopt);
    EXPECT_EQ(port.transitions(), "open close open");
    EXPECT_EQ(port.received, "CSS?\rC?\r");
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
    int sent = 0; // bytes that reached the device, as qvsim's pacing hears of them
    router.on_open_change([&] { ++changes; });
    router.on_host_bytes([&] { ++sent; });
    router.host_connected(pty);
    router.host_bytes(bytes("a"));
    EXPECT_EQ(sent, 1);
    port.detach();
    EXPECT_TRUE(pty.detached && tcp.detached);
    EXPECT_FALSE(router.open());
    router.host_connected(pty); // a host cannot get in while the device is away
    router.host_bytes(bytes("x"));
    EXPECT_EQ(port.transitions(), "open");
    EXPECT_EQ(port.received, "a");
    EXPECT_EQ(sent, 1);
    port.attach();
    EXPECT_FALSE(pty.detached);
    router.host_connected(pty);
    EXPECT_EQ(port.transitions(), "open open");
    EXPECT_EQ(changes, 3);
}

} // namespace
