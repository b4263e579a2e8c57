// Behaviour both controllers take from the shared code, checked once and
// run against both images: parser modes and the monitor, port permissions,
// the diagnostics copy of another port's traffic, live reporting, the
// hardware code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/machines/c5x_machine.hpp"
#include "sim/machines/c7k_machine.hpp"

namespace {

using sim::kMillisecond;
using sim::kSecond;
// Index of the USB A serial port, passed to the `usb()` calls; the tests use it as the host side
// that sends ordinary commands.
constexpr int kUsbA = 0;
constexpr int kUsbB = 1;

// Runs each test once per machine type. GoogleTest builds a new fixture for every test, so modes,
// port permissions and straps set by one test do not reach the next.
template <class M>
class BothControllers : public ::testing::Test {
  protected:
    // Waits for USB enumeration before opening the ports. A failed `ASSERT_TRUE` here is fatal, so
    // GoogleTest skips the test body.
    void SetUp() override {
        ASSERT_TRUE(m.boot());
        ASSERT_TRUE(m.run_until([&] { return m.usb().configured(); }, kSecond));
        m.usb().open(kUsbA);
        m.usb().open(kUsbB);
        // Whatever arrives in the first 1.5 s after opening is thrown away; otherwise it would be
        // part of the first answer, which most tests compare whole.
        m.run_for(1500 * kMillisecond);
        m.usb().clear_received(kUsbA);
        m.usb().clear_received(kUsbB);
    }
    // Sends the line with a carriage return, lets 150 ms of virtual time pass and takes everything
    // the port has received. An answer that came later would show up in the next call for that
    // port. Text arriving at the other port meanwhile stays there for `text`.
    std::string type(int port, const std::string& line) {
        EXPECT_TRUE(m.usb().send(port, line + "\r"));
        m.run_for(150 * kMillisecond);
        std::string t = m.usb().received_text(port);
        m.usb().clear_received(port);
        return t;
    }
    // Takes what is already waiting without sending anything or advancing time.
    std::string text(int port) {
        std::string t = m.usb().received_text(port);
        m.usb().clear_received(port);
        return t;
    }

    // Must stay ahead of `m`, which is constructed from it and has to be destroyed first.
    sim::World world;
    M m{world};
};

using Machines = ::testing::Types<sim::C7kMachine, sim::C5xMachine>;
TYPED_TEST_SUITE(BothControllers, Machines);

constexpr const char* kWelcome = "Velkorn Quorvane\r\nHello, pleased to meet you.\r\n";

// The steps are one conversation on port B, and each answer depends on the mode the steps before
// it left behind.
TYPED_TEST(BothControllers, ModeKeywordsOfBothParsers) {
    const std::string welcome = kWelcome;
    const std::string diag_help =
        "Monitor comms streams by:\r\nSHOW:P to show Pod comms\r\nSHOW:S to show Syslog\r\n"
        "SHOW:U to show USB A comms\r\nSHOW:V to show V24 comms\r\nSHOW:W to show USB B comms\r\n"
        "Hide:[PSUVW] to stop monitoring\r\n(You can't monitor yourself)\r\n";
    const std::string monitor_help = "QUIT     revert to standard commands operation.\r\n"
                                     "NORMAL   revert to standard commands operation.\r\n"
                                     "DIAG     switch to Diagnostics operation.\r\n\r\n";
    struct Step {
        const char* line;
        std::string answer;
    };
    // An empty answer means the keyword is ignored in the current mode: `MONITOR` when already in
    // monitor mode, and lower-case `help` or `NORMAL` in diagnostics mode, which is left with
    // `QUIT`. Changing mode repeats the welcome, while `XMODE` reports the mode without it.
    const Step steps[] = {
        {"MONITOR", welcome + "  *** Monitor mode ***\r\n"},
        {"HELP", monitor_help},
        {"XMODE", "  *** Monitor mode ***\r\n"},
        // Host commands mean nothing in monitor mode.
        {"XMODEL", "  *** Monitor mode ***\r\n"},
        {"MONITOR", ""},
        {"DIAG", welcome + "  *** Diagnostics mode ***\r\n"},
        {"HELP", diag_help},
        {"MONITOR", welcome + "  *** Monitor mode ***\r\n"},
        {"NORMAL", welcome + "  *** Normal mode ***\r\n"},
        {"MONITOR", welcome + "  *** Monitor mode ***\r\n"},
        {"QUIT", welcome + "  *** Normal mode ***\r\n"},
        // Two keywords on one line run in turn.
        {"DIAG", welcome + "  *** Diagnostics mode ***\r\n"},
        {"XMODE HELP", "  *** Diagnostics mode ***\r\n" + diag_help},
        {"help", ""},
        {"NORMAL", ""},
        {"QUIT", welcome + "  *** Normal mode ***\r\n"},
    };
    for (const Step& s : steps) {
        // Names the typed line in a failure. One missed mode change can make later steps fail too,
        // so the first failure is the one to read.
        SCOPED_TRACE(s.line);
        EXPECT_EQ(this->type(kUsbB, s.line), s.answer);
    }
}

// The first three coding straps, the first the lowest bit, give the
// hardware code less one.
TYPED_TEST(BothControllers, HardwareCodeIsTheFirstThreeStrapsPlusOne) {
    const struct {
        std::uint8_t straps;
        const char* line;
    } cases[] = {{0x00, "XHW_VER=1\r\n"},
                 {0x01, "XHW_VER=2\r\n"},
                 {0x06, "XHW_VER=7\r\n"},
                 {0x07, "XHW_VER=8\r\n"}};
    auto& m = this->m;
    for (const auto& c : cases) {
        // The straps change before the power cycle, so the firmware starts with them in place. The
        // restart also undoes the work of `SetUp`, hence the repeated wait, open and clear.
        m.set_coding_straps(c.straps);
        m.power_cycle();
        ASSERT_TRUE(m.boot());
        ASSERT_TRUE(m.run_until([&] { return m.usb().configured(); }, kSecond));
        m.usb().open(kUsbA);
        m.run_for(1500 * kMillisecond);
        m.usb().clear_received(kUsbA);
        const std::string answer = this->type(kUsbA, "XVER");
        // Searches the answer because `XVER` may report more than this line. For 0x06 the strap
        // value is 6 and the expected code 7. The `int{}` makes the straps print as a number, not
        // as a character.
        EXPECT_NE(answer.find(c.line), std::string::npos) << int{c.straps} << ": " << answer;
    }
}

// A port may switch itself off and still gets that answer; after that its commands bring nothing
// until port B turns it on again.
TYPED_TEST(BothControllers, ABlockedPortIsIgnoredUntilAnotherOpensIt) {
    EXPECT_EQ(this->type(kUsbA, "PORT:A=OFF"), "PORT:A=OFF\r\n");
    EXPECT_EQ(this->type(kUsbA, "XLIVE=YES"), "");
    EXPECT_EQ(this->type(kUsbB, "PORT:A?"), "PORT:A=OFF\r\n");
    EXPECT_EQ(this->type(kUsbB, "PORT:A=ON"), "PORT:A=ON\r\n");
    // Exactly one answer is expected, so the line typed while the port was blocked must not be
    // carried out late.
    EXPECT_EQ(this->type(kUsbA, "XLIVE=YES"), "XLIVE=YES\r\n");
}

TYPED_TEST(BothControllers, DiagnosticsPortSeesAnotherPortsTraffic) {
    this->type(kUsbB, "DIAG");
    this->type(kUsbB, "SHOW:U");
    EXPECT_EQ(this->type(kUsbA, "XLIVE=NO"), "XLIVE=NO\r\n");
    // The copy reached port B while `type` was running time for port A, so it only has to be
    // collected.
    const std::string copy = this->text(kUsbB);
    EXPECT_NE(copy.find("CDC A  XLIVE=NO"), std::string::npos) << copy;
    // A wrong tag is answered with the tags this machine accepts; the C7k has A to D in addition
    // to the five shared ones.
    EXPECT_EQ(
        this->type(kUsbB, "SHOW:X"),
        "? -- Valid tags are " +
            std::string(std::is_same_v<TypeParam, sim::C7kMachine> ? "[ABCDPSUVW]" : "[PSUVW]") +
            "\r\n");
}

} // namespace
