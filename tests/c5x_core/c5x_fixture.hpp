// A whole controller5x for the tests: booted past its offset search with
// both USB ports open and every wire read empty, so a test owns what comes
// next.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "controller5x.hpp"
#include "serial_talk.hpp"
#include "sim/machines/c5x_machine.hpp"

namespace c5x_test {

using sim::C5xSerial;
using sim::kMillisecond;
using sim::kSecond;

inline constexpr int kUsbA = 0;
inline constexpr int kUsbB = 1;

class C5x : public ::testing::Test, public qvtest::SerialTalk<sim::C5xMachine, C5xSerial, 2> {
  protected:
    C5x() : SerialTalk(m, 150 * kMillisecond) {}

    void SetUp() override { start(); }

    void start() {
        ASSERT_TRUE(m.boot());
        ASSERT_TRUE(m.usb().configured() ||
                    m.run_until([&] { return m.usb().configured(); }, kSecond));
        m.usb().open(kUsbA);
        m.usb().open(kUsbB);
        settle(1200 * kMillisecond); // past the pod's first XVER
        forget();
    }

    controller5x::Controller5x& c() { return m.image(); }
    // Forgets what the USB host heard too.
    void forget() {
        SerialTalk::forget();
        m.usb().clear_received(kUsbA);
        m.usb().clear_received(kUsbB);
    }
    std::string usb_text(int port = kUsbA) {
        std::string t = m.usb().received_text(port);
        m.usb().clear_received(port);
        return t;
    }
    std::string pod_text() { return m.peer(C5xSerial::pod).take_text(); }
    // Types a line on CDC A and returns what came back on it.
    std::string ask(const std::string& line, sim::Nanos wait = 150 * kMillisecond) {
        EXPECT_TRUE(m.usb().send(kUsbA, line + "\r"));
        settle(wait);
        return usb_text(kUsbA);
    }

    sim::World world;
    sim::C5xMachine m{world};
};

} // namespace c5x_test
