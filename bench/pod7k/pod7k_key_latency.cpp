// Key press to glass, in virtual time: a pod linked to a scripted
// controller, one key pressed, and the times at which the glass first
// changes and at which it stops changing. The key scan runs every 19 ms, a
// block takes about 36 ms to send, the task sleeps 5 ms between rounds.
#include <cstdio>
#include <vector>

#include "sim/machines/pod7k_machine.hpp"

namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Nanos;

struct Latency {
    double first_ms;
    double settled_ms;
};

Latency measure(int key, int hold_ms, std::uint8_t mode) {
    sim::World world;
    sim::Pod7kMachine m(world);
    m.power_on();
    world.run_for(1200 * kMillisecond);
    m.peer().send("CSSASN050BXF020CSF075DXF000\r");
    world.run_until([&] { return (m.image().Init_Flags & pod7k::kDisplayLive) != 0; },
                    world.now() + 10 * kSecond);
    world.run_for(3 * kSecond);
    m.image().buttons.Pod_Mode = mode;
    const auto before = m.glass();
    const Nanos pressed = world.now();
    m.press(key);
    Nanos first = 0, last = 0;
    auto previous = before;
    for (Nanos t = 0; t < 2 * kSecond; t += kMillisecond) {
        if (t == hold_ms * kMillisecond) m.release(key);
        world.run_for(kMillisecond);
        const auto now = m.glass();
        if (now != previous) {
            if (first == 0) first = world.now() - pressed;
            last = world.now() - pressed;
            previous = now;
        }
    }
    return {static_cast<double>(first) / 1e6, static_cast<double>(last) / 1e6};
}

} // namespace

int main() {
    std::printf("key press to glass, virtual time (1 ms resolution)\n");
    struct Case {
        const char* what;
        int key;
        int hold_ms;
        std::uint8_t mode;
    } cases[] = {
        {"W2 preset name (left blocks 2 to 4)", 2, 100, pod7k::kModeWhite},
        {"Advanced: whole screen redrawn", 8, 100, pod7k::kModeWhite},
        {"LED key B2 in Advanced: preset cleared", 21, 100, pod7k::kModeAdvanced},
    };
    for (const Case& c : cases) {
        const Latency l = measure(c.key, c.hold_ms, c.mode);
        std::printf("%-44s first change %7.1f ms, settled %7.1f ms\n", c.what, l.first_ms,
                    l.settled_ms);
    }
    return 0;
}
