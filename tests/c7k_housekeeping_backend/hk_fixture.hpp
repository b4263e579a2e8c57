// A controller7k in its world, with every output pin change written down
// with its virtual time and the Housekeeping pass it happened in.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board7k.hpp"
#include "c7k_harness.hpp"
#include "controller7k.hpp"
#include "sim/machines/c7k_machine.hpp"

namespace c7k_hk_test {

namespace pins = controller7k::pins;
using controller7k::Channels;
using qvtest::Lines;
using sim::C7kSerial;
using sim::kMillisecond;
using sim::kSecond;

inline constexpr C7kSerial kAllSerial[] = {C7kSerial::chan_a, C7kSerial::v24,    C7kSerial::pod,
                                           C7kSerial::chan_c, C7kSerial::chan_d, C7kSerial::chan_b};
inline constexpr C7kSerial kChannelSerial[4] = {C7kSerial::chan_a, C7kSerial::chan_b,
                                                C7kSerial::chan_c, C7kSerial::chan_d};

struct PinChange {
    board::Pin pin;
    bool high;
    sim::Nanos at;
    std::uint8_t pass; // hkp_tick when it happened
};

class PinRecorder final : public board::host::PinListener {
  public:
    explicit PinRecorder(sim::C7kMachine& m) : m_(m) {}
    void on_pin_change(board::Pin pin, bool high) override {
        changes.push_back({pin, high, m_.now(), m_.image().hk.hkp_tick});
        if (hook) hook(pin, high);
    }
    std::vector<PinChange> of(board::Pin pin) const {
        std::vector<PinChange> out;
        for (const PinChange& c : changes)
            if (c.pin == pin) out.push_back(c);
        return out;
    }
    std::vector<PinChange> changes;
    // Runs inside the change, so it sees the image exactly as the change left it.
    std::function<void(board::Pin, bool)> hook;

  private:
    sim::C7kMachine& m_;
};

class HkMachine : public ::testing::Test, public qvtest::C7kHarness {
  protected:
    void power_on_watched() {
        m.power_on();
        m.gpio().listen(&rec);
    }
    // Boots and lets the start-up phase and the positioners' homing pass,
    // with their traffic. It ends right behind the slow status of the first
    // 128-pass cycle, so a test has more than 12 s before the next one.
    void boot_settled() {
        power_on_watched();
        ASSERT_TRUE(m.boot());
        ASSERT_NO_FATAL_FAILURE(run_to_step(126, 128));
        settle();
        forget();
    }

    std::uint8_t pass() { return c().hk.hkp_tick; }

    // Runs until n more passes of the Housekeeping loop have been made.
    void run_passes(int n) {
        const std::uint8_t start = pass();
        ASSERT_TRUE(m.run_until([&] { return static_cast<std::uint8_t>(pass() - start) >= n; },
                                n * 200 * kMillisecond + kSecond));
    }
    // Runs until the pass whose count modulo `cycle` is `step` has been made.
    void run_to_step(int step, int cycle = 32) {
        ASSERT_TRUE(m.run_until([&] { return pass() % cycle == step; }, 30 * kSecond));
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    PinRecorder rec{m};
};

} // namespace c7k_hk_test
