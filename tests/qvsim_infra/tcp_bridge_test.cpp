/*
 * Runs the TCP bridge against real loopback sockets, with a fake port standing in for the device.
 * A client's connection and bytes pass through the bridge and the router to the port, which
 * records them, and port output takes the way back. Client and bridge share one thread, so nothing
 * arrives at the port until the test turns the event loop with run_until or settle. The last test
 * covers the HOST:PORT parser alone.
 */
#include "bridges/tcp_bridge.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "bridge_fixture.hpp"
#include "fake_port.hpp"
#include "sim/event_queue.hpp"

namespace {

using qvtest::connect_to;
using qvtest::run_until;
using qvtest::settle;

// Binds the first free port of a small range, so parallel runs do not clash.
std::unique_ptr<sim::TcpBridge> make_bridge(sim::EventLoop& loop, sim::PortRouter& router) {
    // Tries 47160 to 47659; a std::system_error from the constructor moves on to the next port.
    for (std::uint16_t p = 47160; p < 47660; ++p) {
        try {
            return std::make_unique<sim::TcpBridge>(loop, router, sim::TcpEndpoint{"127.0.0.1", p});
        } catch (const std::system_error&) {
        }
    }
    return nullptr;
}

class TcpBridgeTest : public ::testing::Test {
  protected:
    TcpBridgeTest() : router(port, clock, nullptr, [] { return sim::WallNanos{0}; }) {
        bridge = make_bridge(loop, router);
        router.add_transport(*bridge);
    }
    // The order of these members matters: the router is built on port and clock, the bridge on
    // loop and router. Destruction runs in reverse, so the bridge goes while the others still
    // exist.
    sim::EventLoop loop;
    sim::EventQueue clock;
    qvtest::FakePort port{"v24", sim::PortKind::usart};
    sim::PortRouter router;
    std::unique_ptr<sim::TcpBridge> bridge;
};

TEST_F(TcpBridgeTest, ClientIsAnOpenAndCarriesBytesBothWays) {
    ASSERT_NE(bridge, nullptr);
    // The kernel completes the connection from the listen backlog, so this works before the loop
    // has accepted anything.
    const int c = connect_to(bridge->port());
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 1; }));
    qvtest::write_all(c, "*IDN?\r");
    ASSERT_TRUE(run_until(loop, [&] { return port.received == "*IDN?\r"; }));
    port.send("qV7160\r\n");
    EXPECT_EQ(qvtest::read_available(c, 8), "qV7160\r\n");
    ::close(c);
    ASSERT_TRUE(run_until(loop, [&] { return port.closes() == 1; }));
    EXPECT_EQ(port.transitions(), "open close");
}

TEST_F(TcpBridgeTest, SecondClientIsTurnedAwayAndTheFirstCarriesOn) {
    ASSERT_NE(bridge, nullptr);
    const int first = connect_to(bridge->port());
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 1; }));
    const int second = connect_to(bridge->port());
    // A refused client changes nothing at the port, so there is no condition for run_until to wait
    // on.
    settle(loop);
    // It hears why, then the end.
    EXPECT_EQ(qvtest::read_available(second, 200),
              "qvsim: v24 serves one TCP client at a time and has one\r\n");
    char c;
    // A read of 0 is the end of the stream; -1 would be an error such as a reset.
    EXPECT_EQ(::read(second, &c, 1), 0);
    ::close(second);
    port.send("still yours\n");
    EXPECT_EQ(qvtest::read_available(first, 12), "still yours\n");
    EXPECT_EQ(port.transitions(), "open");
    ::close(first);
    ASSERT_TRUE(run_until(loop, [&] { return port.closes() == 1; }));
}

// A program that closes and connects again at once: its new connection may
// be looked at before its old one's end. It is served, and what it sent
// before it left still reaches the port.
TEST_F(TcpBridgeTest, AClientThatReconnectsAtOnceIsServed) {
    ASSERT_NE(bridge, nullptr);
    // The loop does not run between the close and the next round's connect, so the old end and the
    // new connection are both pending when it turns again.
    for (int round = 0; round < 50; ++round) {
        const int c = connect_to(bridge->port());
        ASSERT_TRUE(run_until(loop, [&] { return port.opens() == round + 1; }));
        qvtest::write_all(c, "x");
        ::close(c);
    }
    ASSERT_TRUE(run_until(loop, [&] { return port.closes() == 50; }));
    EXPECT_EQ(port.received, std::string(50, 'x'));
}

TEST_F(TcpBridgeTest, DetachCutsTheClientAndNewOnesWaitForAttach) {
    ASSERT_NE(bridge, nullptr);
    const int c = connect_to(bridge->port());
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 1; }));
    port.detach();
    EXPECT_EQ(qvtest::read_available(c, 1), "");
    ::close(c);
    const int waiting = connect_to(bridge->port()); // sits in the backlog
    settle(loop);
    EXPECT_EQ(port.opens(), 1);
    port.attach();
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 2; }));
    ::close(waiting);
    // One close for two opens: cutting the first client by detach was not reported to the port as
    // a close.
    ASSERT_TRUE(run_until(loop, [&] { return port.closes() == 1; }));
}

TEST(TcpEndpoint, ParsesHostAndPort) {
    struct Case {
        const char* text;
        const char* host; // nullptr: rejected
        std::uint16_t port;
    };
    // The parser takes any port from 1 to 65535; the PORT+2 limit belongs to the command line,
    // which refuses 65534. An IPv6 host needs brackets, which are stripped, since in ::1:7160 the
    // last colon could belong to the address.
    const Case cases[] = {
        {"127.0.0.1:7160", "127.0.0.1", 7160},
        {"localhost:1", "localhost", 1},
        {"[::1]:65535", "::1", 65535},
        {"127.0.0.1", nullptr, 0},
        {":7160", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {"127.0.0.1:0", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
        {"127.0.0.1:71x", nullptr, 0},
        {"::1:7160", nullptr, 0},
        {"[::1]7160", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto ep = sim::parse_tcp_endpoint(c.text);
        if (c.host == nullptr) {
            EXPECT_FALSE(ep) << c.text;
            continue;
        }
        // Must stop the test on failure, because the next lines dereference ep.
        ASSERT_TRUE(ep) << c.text;
        EXPECT_EQ(ep->host, c.host);
        EXPECT_EQ(ep->port, c.port);
    }
}

} // namespace
