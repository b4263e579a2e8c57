// A whole controller7k for the core tests: booted past the positioners'
// homing and the first periodic status round, both USB ports opened, every
// wire read empty, so a test owns the next ten seconds of traffic.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c7k_harness.hpp"
#include "controller7k.hpp"
#include "sim/machines/c7k_machine.hpp"

namespace c7k_core_test {

using controller7k::Port;
using sim::C7kSerial;
using sim::kMillisecond;
using sim::kSecond;
using Lines = std::vector<std::string>;

inline constexpr int kUsbA = 0;
inline constexpr int kUsbB = 1;
inline constexpr C7kSerial kAllSerial[] = {C7kSerial::chan_a, C7kSerial::v24,    C7kSerial::pod,
                                           C7kSerial::chan_c, C7kSerial::chan_d, C7kSerial::chan_b};

// Splits received text into lines; a line keeps everything but its LF, so a
// CR that stands alone or ends the line is still visible.
inline Lines split_lf(const std::string& text) {
    Lines out;
    std::string::size_type from = 0;
    for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        out.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    if (from < text.size()) out.push_back(text.substr(from));
    return out;
}

inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class CoreMachine : public ::testing::Test, public qvtest::C7kHarness {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m.boot());
        // Behind the slow status of the first 128-pass cycle the next round
        // is more than 12 s away.
        ASSERT_TRUE(m.run_until([&] { return c().hk.hkp_tick % 128 == 126; }, 30 * kSecond));
        ASSERT_TRUE(m.usb().configured());
        m.usb().open(kUsbA);
        m.usb().open(kUsbB);
        settle();
        forget();
    }

    // Lets queued text cross the wires and the Comms task see what came in.
    void settle(sim::Nanos d = 150 * kMillisecond) { m.run_for(d); }
    void forget() {
        for (C7kSerial s : kAllSerial) m.peer(s).take_text();
        m.usb().clear_received(kUsbA);
        m.usb().clear_received(kUsbB);
    }

    std::string usb_text(int port) {
        std::string t = m.usb().received_text(port);
        m.usb().clear_received(port);
        return t;
    }
    std::string serial_text(C7kSerial s) { return m.peer(s).take_text(); }

    // Types text on a port and waits for every answer.
    void usb_type(int port, const std::string& text, sim::Nanos wait = 150 * kMillisecond) {
        ASSERT_TRUE(m.usb().send(port, text));
        settle(wait);
    }
    void serial_type(C7kSerial s, const std::string& text, sim::Nanos wait = 150 * kMillisecond) {
        m.peer(s).send(text);
        settle(wait);
    }

    // Puts CDC B into diagnostics mode and forgets its greeting.
    void diag_on_cdc_b() {
        usb_type(kUsbB, "DIAG\r");
        ASSERT_EQ(c().comms.CDC2_parser, controller7k::kDiagnostics);
        usb_text(kUsbB);
    }
};

} // namespace c7k_core_test
