// The pseudo-terminal bridge against the real kernel: link, raw mode, and
// above all whether it sees programs open and close the terminal.
#include "bridges/pty_bridge.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>

#include <fstream>

#include "bridge_fixture.hpp"
#include "fake_port.hpp"
#include "sim/event_queue.hpp"

namespace {

using qvtest::run_until;
using qvtest::settle;

// The tests run the loop themselves, through run_until, settle or run_once, so they decide how
// much happens on the terminal before the bridge next looks at it.
class PtyBridgeTest : public ::testing::Test {
  protected:
    // The bridge is made in the body because it takes the loop and the router by reference, and
    // the router reaches it only through add_transport. The wall clock is fixed at zero.
    PtyBridgeTest() : router(port, clock, nullptr, [] { return sim::WallNanos{0}; }) {
        bridge = std::make_unique<sim::PtyBridge>(loop, router, dir.path() / "cdc-a");
        router.add_transport(*bridge);
    }
    int open_link(int flags = O_RDWR) {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        // O_NONBLOCK lets a read with nothing waiting return at once instead of hanging the test.
        const int fd = ::open((dir.path() / "cdc-a").c_str(), flags | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        return fd;
    }

    // Members are destroyed in reverse order. The bridge is last here so that it goes first, while
    // the router, the loop and the directory holding its link still exist.
    qvtest::ScratchDir dir;
    sim::EventLoop loop;
    sim::EventQueue clock;
    qvtest::FakePort port;
    sim::PortRouter router;
    std::unique_ptr<sim::PtyBridge> bridge;
};

TEST_F(PtyBridgeTest, LinkPointsAtARawTerminal) {
    const auto link = dir.path() / "cdc-a";
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), bridge->slave_path());
    EXPECT_TRUE(bridge->slave_path().starts_with("/dev/pts/"));

    const int fd = open_link();
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    // With ECHO on, what the device sends would come straight back to it as host input. ICANON
    // would hold bytes until a line end, and ISIG would turn some of them into signals.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // Output processing works on what the program writes. With it on, an LF could reach the device
    // as CR LF.
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // These translate or drop CR and LF on the way to the program, and IXON would take the XON and
    // XOFF bytes out of the stream.
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON), 0u);
    ::close(fd);
}

TEST_F(PtyBridgeTest, BytesCrossUntranslatedBothWaysWhileOpen) {
    const int fd = open_link();
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 1; }));
    // The length of 11 is given because the text ends in a NUL, which a plain literal conversion
    // would lose. CR, LF and CR LF are all in it, so a translation of any of them would show.
    const std::string up = std::string("A\rB\nC\r\n\x03\x7f\xff\0", 11);
    qvtest::write_all(fd, up);
    ASSERT_TRUE(run_until(loop, [&] { return port.received.size() == up.size(); }));
    EXPECT_EQ(port.received, up);

    // 0x04 is the end-of-file character of a terminal in line mode; here it has to arrive as an
    // ordinary byte.
    const std::string down = "x\ny\rz\r\n\x04";
    port.send(down);
    EXPECT_EQ(qvtest::read_available(fd, down.size()), down);
    ::close(fd);
    ASSERT_TRUE(run_until(loop, [&] { return port.closes() == 1; }));
    EXPECT_EQ(port.transitions(), "open close");
}

TEST_F(PtyBridgeTest, PortStaysOpenUntilTheLastProgramClosesIt) {
    const int a = open_link();
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 1; }));
    // A second open makes a description of its own but must not be reported as another open.
    const int b = open_link(O_RDONLY);
    const int a2 = ::dup(a); // a shared description closes only with its last descriptor
    settle(loop);
    ::close(a);
    settle(loop);
    ::close(b);
    settle(loop);
    // Both a and b are closed by now, yet a2 still refers to the first description, so no close
    // may have been reported.
    EXPECT_EQ(port.transitions(), "open");
    EXPECT_TRUE(bridge->host_open());
    ::close(a2);
    ASSERT_TRUE(run_until(loop, [&] { return port.closes() == 1; }));
    EXPECT_EQ(port.transitions(), "open close");
}

TEST_F(PtyBridgeTest, OpenWriteCloseBeforeTheBridgeLooksStillDeliversInOrder) {
    const int fd = open_link();
    // The loop has not run since the open. By the time it does, the open, six bytes and the close
    // are all in the past.
    qvtest::write_all(fd, "quick\r");
    ::close(fd);
    ASSERT_TRUE(run_until(loop, [&] { return port.closes() == 1; }));
    // Gives a late or repeated call the chance to show up before the exact list is compared.
    settle(loop);
    EXPECT_EQ(port.received, "quick\r");
    EXPECT_EQ(port.calls, (std::vector<std::string>{"open", "bytes", "close"}));
}

TEST_F(PtyBridgeTest, CloseAndReopenBeforeTheBridgeLooksIsSeenAsBoth) {
    const int a = open_link();
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 1; }));
    ::close(a);
    // The terminal is in use again before the loop runs, so looking only at its present state
    // would find it open as before and miss the change of program.
    const int b = open_link();
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 2; }));
    settle(loop);
    EXPECT_EQ(port.transitions(), "open close open");
    EXPECT_TRUE(bridge->host_open());
    ::close(b);
    ASSERT_TRUE(run_until(loop, [&] { return port.closes() == 2; }));
}

TEST_F(PtyBridgeTest, ProgramForkedWithTheTerminalClosesWithItsParent) {
    const int fd = open_link();
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 1; }));
    // The child gets a copy of the descriptor that shares the parent's description. Closing that
    // copy and exiting must not count as the program leaving.
    const pid_t child = ::fork();
    // The child leaves through _exit, so it neither carries on with the test run nor runs the
    // destructors of the fixture it inherited.
    if (child == 0) {
        ::close(fd);
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    settle(loop);
    EXPECT_TRUE(bridge->host_open()); // the parent still holds it
    ::close(fd);
    ASSERT_TRUE(run_until(loop, [&] { return port.closes() == 1; }));
    EXPECT_EQ(port.transitions(), "open close");
}

TEST_F(PtyBridgeTest, NextOpenerFindsItRawAndWithoutOldOutput) {
    const int a = open_link();
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 1; }));
    termios t{};
    ::tcgetattr(a, &t);
    // Leaves the terminal in the state an interactive program might, with line mode, echo and
    // output translation on.
    t.c_lflag |= ICANON | ECHO;
    t.c_oflag |= OPOST | ONLCR;
    ::tcsetattr(a, TCSANOW, &t);
    // The first program never reads this, so it is still waiting in the terminal at the close.
    port.send("unread by the first program\n");
    ::close(a);
    ASSERT_TRUE(run_until(loop, [&] { return port.closes() == 1; }));
    port.send("sent while nobody has it open\n");

    const int b = open_link();
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 2; }));
    ::tcgetattr(b, &t);
    // The settings made through the first descriptor must be gone, although they belong to the
    // terminal and not to that descriptor.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    port.send("fresh\n");
    // Six bytes are read and they are the new ones, so neither of the two earlier messages was
    // queued in front of them.
    EXPECT_EQ(qvtest::read_available(b, 6), "fresh\n");
    ::close(b);
}

TEST_F(PtyBridgeTest, IdleBridgeDoesNotWakeTheLoop) {
    // Nobody on the terminal: a hung-up master must not be in the poll set.
    EXPECT_EQ(loop.run_once(std::chrono::milliseconds(100)), 0);
    const int fd = open_link();
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 1; }));
    // Handles whatever the open still causes, so that the next run_once measures only an open
    // terminal without traffic.
    settle(loop);
    EXPECT_EQ(loop.run_once(std::chrono::milliseconds(100)), 0);
    ::close(fd);
    ASSERT_TRUE(run_until(loop, [&] { return port.closes() == 1; }));
    // A pseudo-terminal master without a slave reports a hang-up on each poll, so leaving it in
    // the poll set after the close would keep waking the loop.
    EXPECT_EQ(loop.run_once(std::chrono::milliseconds(100)), 0);
}

TEST_F(PtyBridgeTest, DetachHangsUpTheHolderAndAttachMakesAFreshTerminal) {
    const auto link = dir.path() / "cdc-a";
    const int fd = open_link();
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 1; }));
    const std::string old_slave = bridge->slave_path();

    port.detach();
    // POLLHUP is reported whether or not it is asked for, so requesting POLLIN is enough. The
    // timeout bounds the wait at one second.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    char c;
    // A read on a hung-up terminal may give end of file or an error; both are accepted.
    EXPECT_LE(::read(fd, &c, 1), 0);
    // symlink_status looks at the link itself. Following it would make a link left dangling look
    // as if it had been removed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_FALSE(router.open());
    ::close(fd);
    settle(loop);
    EXPECT_EQ(port.transitions(), "open"); // a detached device hears no close

    port.attach();
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    // slave_path is asked again after the attach, since the link has to name the terminal in use
    // now.
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), bridge->slave_path());
    const int again = open_link();
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 2; }));
    port.send("back\n");
    EXPECT_EQ(qvtest::read_available(again, 5), "back\n");
    ::close(again);
    // Two opens but one close: the detach ended the first session without one.
    ASSERT_TRUE(run_until(loop, [&] { return port.closes() == 1; }));
}

TEST(PtyLink, ReplacesAStaleLinkOrFile) {
    qvtest::ScratchDir dir;
    const auto link = dir.path() / "v24";
    // The old link dangles, so a check that follows it would take the name for free although
    // creating a link there fails.
    std::filesystem::create_symlink("/nonexistent", link);
    sim::replace_symlink("/dev/null", link);
    EXPECT_EQ(std::filesystem::read_symlink(link), "/dev/null");
    std::filesystem::remove(link);
    { std::ofstream(link.string()) << "x"; }
    // This time the name is held by a regular file with content, which has to give way as well.
    sim::replace_symlink("/dev/zero", link);
    EXPECT_EQ(std::filesystem::read_symlink(link), "/dev/zero");
}

// While the device is behind, the bridge reads only what the port has room
// for and leaves the rest in the terminal; it reads on once there is room.
// A program that leaves with input still waiting takes it along: the next
// one's bytes are not queued behind it.
TEST_F(PtyBridgeTest, InputIsReadOnlyAsFarAsThePortHasRoom) {
    const std::size_t limit = sim::PortRouter::kUsbBacklog;
    const int fd = open_link();
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 1; }));
    // Leaves room for exactly ten bytes. Of the 100 written next, ten are read and 90 stay in the
    // terminal.
    port.waiting = limit - 10;
    qvtest::write_all(fd, std::string(100, 'a'));
    settle(loop);
    EXPECT_EQ(port.received, std::string(10, 'a'));
    // Asking to resume is not enough by itself; the room is worked out again and is still none.
    router.resume_if_room(); // still no room
    settle(loop);
    EXPECT_EQ(port.received.size(), 10u);
    port.waiting = 0;
    router.resume_if_room();
    ASSERT_TRUE(run_until(loop, [&] { return port.received.size() == 100; }));

    // With no room at all, none of the next eleven bytes is read before the program closes.
    port.waiting = limit;
    qvtest::write_all(fd, "left behind");
    settle(loop);
    ::close(fd);
    ASSERT_TRUE(run_until(loop, [&] { return port.closes() == 1; }));
    // There is room again before the next program opens, so old bytes would get through if they
    // had survived the close.
    port.waiting = 0;
    const int next = open_link();
    ASSERT_TRUE(run_until(loop, [&] { return port.opens() == 2; }));
    qvtest::write_all(next, "fresh\r");
    // The 100 earlier bytes and the six new ones make 106. "left behind" is in neither part.
    ASSERT_TRUE(run_until(loop, [&] { return port.received.size() == 106; }));
    EXPECT_EQ(port.received.substr(100), "fresh\r");
    ::close(next);
}

} // namespace
