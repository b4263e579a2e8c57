// Behaviour both controllers take from the shared code, checked once and
// run against both images: parser modes and the monitor, port permissions,
// the diagnostics copy of another port's traffic, live reporting.
#include <gtest/gtest.h>

#include <string>

#include "sim/machines/c5x_machine.hpp"
#include "sim/machines/c7k_machine.hpp"

namespace {

using sim::kMillisecond;
using sim::kSecond;
constexpr int kUsbA = 0;
constexpr int kUsbB = 1;

template <class M>
class BothControllers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m.boot());
        ASSERT_TRUE(m.run_until([&] { return m.usb().configured(); }, kSecond));
        m.usb().open(kUsbA);
        m.usb().open(kUsbB);
        m.run_for(1500 * kMillisecond);
        m.usb().clear_received(kUsbA);
        m.usb().clear_received(kUsbB);
    }
    std::string type(int port, const std::string& line) {
        EXPECT_TRUE(m.usb().send(port, line + "\r"));
        m.run_for(150 * kMillisecond);
        std::string t = m.usb().received_text(port);
        m.usb().clear_received(port);
        return t;
    }
    std::string text(int port) {
        std::string t = m.usb().received_text(port);
        m.usb().clear_received(port);
        return t;
    }

    sim::World world;
    M m{world};
};

using Machines = ::testing::Types<sim::C7kMachine, sim::C5xMachine>;
TYPED_TEST_SUITE(BothControllers, Machines);

constexpr const char* kWelcome = "Velkorn Quorvane\r\nHello, pleased to meet you.\r\n";

TYPED_TEST(BothControllers, ParserModesAnswerTheirModeLines) {
    EXPECT_EQ(this->type(kUsbA, "MONITOR"), std::string(kWelcome) + "  *** Monitor mode ***\r\n");
    EXPECT_EQ(this->type(kUsbA, "XMODE"), "  *** Monitor mode ***\r\n");
    // Host commands mean nothing in monitor mode.
    EXPECT_EQ(this->type(kUsbA, "XMODEL"), "  *** Monitor mode ***\r\n");
    EXPECT_EQ(this->type(kUsbA, "QUIT"), std::string(kWelcome) + "  *** Normal mode ***\r\n");
    EXPECT_EQ(this->type(kUsbA, "DIAG"), std::string(kWelcome) + "  *** Diagnostics mode ***\r\n");
    EXPECT_EQ(this->type(kUsbA, "NORMAL"), "");
    EXPECT_EQ(this->type(kUsbA, "QUIT"), std::string(kWelcome) + "  *** Normal mode ***\r\n");
}

TYPED_TEST(BothControllers, ABlockedPortIsIgnoredUntilAnotherOpensIt) {
    EXPECT_EQ(this->type(kUsbA, "PORT:A=OFF"), "PORT:A=OFF\r\n");
    EXPECT_EQ(this->type(kUsbA, "XLIVE=YES"), "");
    EXPECT_EQ(this->type(kUsbB, "PORT:A?"), "PORT:A=OFF\r\n");
    EXPECT_EQ(this->type(kUsbB, "PORT:A=ON"), "PORT:A=ON\r\n");
    EXPECT_EQ(this->type(kUsbA, "XLIVE=YES"), "XLIVE=YES\r\n");
}

TYPED_TEST(BothControllers, DiagnosticsPortSeesAnotherPortsTraffic) {
    this->type(kUsbB, "DIAG");
    this->type(kUsbB, "SHOW:U");
    EXPECT_EQ(this->type(kUsbA, "XLIVE=NO"), "XLIVE=NO\r\n");
    const std::string copy = this->text(kUsbB);
    EXPECT_NE(copy.find("CDC A  XLIVE=NO"), std::string::npos) << copy;
    EXPECT_EQ(
        this->type(kUsbB, "SHOW:X"),
        "? -- Valid tags are " +
            std::string(std::is_same_v<TypeParam, sim::C7kMachine> ? "[ABCDPSUVW]" : "[PSUVW]") +
            "\r\n");
}

} // namespace
