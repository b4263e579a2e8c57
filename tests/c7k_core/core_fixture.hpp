// A whole controller7k for the core tests: booted past the positioners'
// homing and the first periodic status round, both USB ports opened, every
// wire read empty, so a test owns the next ten seconds of traffic.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "c7k_harness.hpp"
#include "controller7k.hpp"
#include "sim/machines/c7k_machine.hpp"

namespace c7k_core_test {

using controller7k::Port;
using qvtest::Lines;
using sim::C7kSerial;
using sim::kMillisecond;
using sim::kSecond;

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

// Tasks of a test on the controller's kernel, and a hook at every mutex
// release there: a task woken from the hook pre-empts the releasing task
// exactly where a chip could take an interrupt. The machine is powered off
// before the tasks' records and stacks go.
class TestTasks {
  public:
    explicit TestTasks(sim::C7kMachine& m) : m_(m) {}
    TestTasks(const TestTasks&) = delete;
    TestTasks& operator=(const TestTasks&) = delete;
    ~TestTasks() {
        if (jobs_.empty() && !on_release_) return;
        if (m_.powered()) m_.power_off();
    }

    board::CTL_TASK_t& spawn(std::uint8_t priority, const char* name, std::function<void()> body) {
        Job& j = *jobs_.emplace_back(std::make_unique<Job>());
        j.body = std::move(body);
        j.stack.assign(kStackWords, 0u);
        m_.kernel().ctl_task_run(
            &j.record, priority, [](void* p) { static_cast<Job*>(p)->body(); }, &j, name,
            kStackWords, j.stack.data(), 16);
        return j.record;
    }
    void on_release(std::function<void(board::CTL_MUTEX_t*)> hook) {
        on_release_ = std::move(hook);
        m_.kernel().set_release_hook(
            [](void* self, board::CTL_MUTEX_t* mutex) {
                auto& t = *static_cast<TestTasks*>(self);
                if (t.on_release_) t.on_release_(mutex);
            },
            this);
    }

  private:
    // Sanitizer frames are large; the chip's word counts would not do here.
    static constexpr unsigned kStackWords = 16 * 1024;
    struct Job {
        board::CTL_TASK_t record{};
        std::vector<unsigned> stack;
        std::function<void()> body;
    };
    sim::C7kMachine& m_;
    std::deque<std::unique_ptr<Job>> jobs_;
    std::function<void(board::CTL_MUTEX_t*)> on_release_;
};

class CoreMachine : public ::testing::Test, public qvtest::C7kHarness {
  protected:
    // Settling lets queued text cross the wires and the Comms task see what came in.
    CoreMachine() : C7kHarness(150 * kMillisecond) {}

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

    // Forgets what the USB host heard too.
    void forget() {
        C7kHarness::forget();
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
