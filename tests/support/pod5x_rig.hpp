// One pod5x in its own world with a scripted controller on its link.
#pragma once
#include "pod_rig_base.hpp"
#include "sim/machines/pod5x_machine.hpp"

namespace pod5x_test {

using pod_test::kMillisecond;
using pod_test::kSecond;
using pod_test::Nanos;
using pod_test::Sent;

// Key bits of the pod's key word.
enum Key : int {
    kChanA = 0,
    kADown = 3,
    kAUp = 4,
    kBUp = 5,
    kBDown = 6,
    kMode = 7,
    kChanB = 8,
    kOnOff = 9,
    kDUp = 10,
    kDDown = 11,
    kCDown = 12,
    kCUp = 13,
    kChanD = 14,
    kChanC = 15,
};

class Pod5xRig : public pod_test::PodRigBase<sim::Pod5xMachine> {
  public:
    pod5x::Pod5x& pod() { return m.image(); }
    pod5x::Client& mirror() { return m.image().client; }
    pod5x::Keys& keys() { return m.image().keys; }
    // Runs past the start-up (splash and first screen), answers with a
    // model and a state report, and lets a redraw reach the glass.
    void link_up(const std::string& model = "qV-530",
                 const std::string& state = "CSSAXF020BXF020CXF020\r") {
        run_for(3 * kSecond);
        controller("XMODEL=" + model + "\r", 150 * kMillisecond);
        controller(state, 150 * kMillisecond);
        ASSERT_TRUE(pod().display.live());
        run_for(300 * kMillisecond);
        take_text();
    }
    // What the pod sent apart from the ticker's periodic polls ("CSS?",
    // "XREAD"), which no key sends.
    std::string take_commands() {
        std::string out;
        for (const Sent& s : take_sent())
            if (s.text != "CSS?\r" && s.text != "XREAD\r") out += s.text;
        return out;
    }
    // The pod's link waits up to 100 ms for more to send: a key's commands
    // are out 150 ms after its release.
    void press_for(int key, int ms) { tap(key, ms, 150 * kMillisecond); }
};

} // namespace pod5x_test
