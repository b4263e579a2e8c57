// A booted controller7k whose channel model is driven by direct calls, with
// what each serial port sent read back from the peer on its wire.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c7k_harness.hpp"
#include "controller7k.hpp"
#include "sim/machines/c7k_machine.hpp"

namespace c7k_test {

using controller7k::Port;
using sim::C7kSerial;

class MachineTest : public ::testing::Test, public qvtest::C7kHarness {
  protected:
    // Settling lets queued text cross the wires: 80 ms carry about 400 bytes
    // a port at 57600 baud.
    MachineTest() : C7kHarness(80 * sim::kMillisecond) {}

    void SetUp() override {
        ASSERT_TRUE(m.boot());
        // Let the start-up traffic (module states, version queries) go out first.
        m.run_for(2 * sim::kSecond);
        settle();
        forget();
    }

    controller7k::UsrData& usr() { return c().nv.Usr_Data; }
    controller7k::LedRecord& led(int record) { return usr().led[record]; }

    Port port(C7kSerial s) { return &c().ports.usart_io[static_cast<int>(s)]; }
    Port v24() { return port(C7kSerial::v24); } // a host port that prefers CX lines, not live
    Port pod() { return port(C7kSerial::pod); } // a host port that prefers CSS lines, live

    // A host line typed on V24 as a host types it; returns what V24 answered
    // and forgets what the other ports sent meanwhile.
    std::vector<std::string> command(const std::string& line) {
        host(line);
        settle();
        std::vector<std::string> answer = lines(C7kSerial::v24);
        forget();
        return answer;
    }
    // Sets every numbered option through the host's OPTION command, each
    // confirmed by its answer.
    void set_options(std::uint32_t bits) {
        for (unsigned n = 0; n < controller7k::option::kCount; ++n) {
            const bool on = (bits >> n) & 1u;
            const std::string line = "OPTION:" + std::to_string(n) + (on ? "=ON" : "=OFF");
            EXPECT_EQ(command(line), std::vector<std::string>{line});
        }
    }
    // Settles, then collects the lines of every serial port.
    struct Seen {
        std::vector<std::string> chan[4], v24, pod;
    };
    Seen seen() {
        settle();
        Seen s;
        s.chan[0] = lines(C7kSerial::chan_a);
        s.chan[1] = lines(C7kSerial::chan_b);
        s.chan[2] = lines(C7kSerial::chan_c);
        s.chan[3] = lines(C7kSerial::chan_d);
        s.v24 = lines(C7kSerial::v24);
        s.pod = lines(C7kSerial::pod);
        return s;
    }
};

using qvtest::Lines;

} // namespace c7k_test
