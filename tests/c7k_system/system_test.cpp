// Whole-controller scenarios through the real ports, in virtual time.
#include <gtest/gtest.h>

#include "sim/models/c7k_machine.hpp"

using sim::C7kMachine;
using sim::C7kSerial;
using sim::kMillisecond;
using sim::kSecond;

namespace {

constexpr int kCdcA = 0;

// A booted controller with a host that has opened CDC A.
struct Booted : ::testing::Test {
    C7kMachine m;
    void SetUp() override {
        ASSERT_TRUE(m.boot());
        m.run_for(500 * kMillisecond);
        ASSERT_TRUE(m.usb().configured());
        m.usb().open(kCdcA);
        m.run_for(50 * kMillisecond);
    }
    std::string host_text() {
        std::string t = m.usb().received_text(kCdcA);
        m.usb().clear_received(kCdcA);
        return t;
    }
    std::string command(const std::string& line, sim::Nanos wait = 50 * kMillisecond) {
        host_text();
        m.usb().send(kCdcA, line);
        m.run_for(wait);
        return host_text();
    }
};

} // namespace

TEST_F(Booted, OpeningCdcAGreetsTheHost) {
    C7kMachine fresh;
    ASSERT_TRUE(fresh.boot());
    fresh.run_for(500 * kMillisecond);
    fresh.usb().open(kCdcA);
    fresh.run_for(50 * kMillisecond);
    EXPECT_EQ(fresh.usb().received_text(kCdcA),
              "Velkorn Quorvane\r\nHello, pleased to meet you.\r\n");
}

TEST_F(Booted, CanSwitchesChannelAOnAndTellsPodAndModule) {
    m.peer(C7kSerial::pod).take_text();
    m.peer(C7kSerial::chan_a).take_text();
    EXPECT_EQ(command("CAN\r\n"), "CA020N\r\n");
    EXPECT_EQ(m.peer(C7kSerial::pod).take_text(), "CSSASN020\r\n");
    EXPECT_EQ(m.peer(C7kSerial::chan_a).take_text(), "CSSASN020EXF020\r\n");
}
