// How fast the whole qV-7160 runs in virtual time on one core: the
// controller with its four modules, with the pod and without it (its link
// external): idle after start-up, homing its positioners from power-on, and
// with the pod's keys tapped. Virtual seconds per wall second, printed,
// never asserted. Built with the sanitizers in the dev preset, so a release
// build runs several times faster.
#include <cstdio>

#include "sim/machines/qv7160.hpp"
#include "world_speed.hpp"

namespace {

struct Rig {
    explicit Rig(bool with_pod) : q(world, options(with_pod)) { q.power_on(); }
    static sim::Qv7160Options options(bool with_pod) {
        sim::Qv7160Options o;
        o.external[static_cast<int>(sim::Qv7160Link::pod)] = !with_pod;
        return o;
    }
    sim::World world;
    sim::Qv7160 q;
};

double idle_speed(bool with_pod) {
    Rig r(with_pod);
    r.world.run_for(10 * sim::kSecond); // past start-up, homing and the modules' start
    return bench::world_speed(r.world, 60 * sim::kSecond);
}

// The first five seconds after power-on: every positioner homes.
double homing_speed() {
    Rig r(true);
    return bench::world_speed(r.world, 5 * sim::kSecond);
}

// A key tapped every 200 ms (held 100 ms), cycling over the channel keys and
// the level keys, so the pod redraws and the controller and modules follow.
double keys_speed() {
    Rig r(true);
    r.world.run_for(10 * sim::kSecond);
    constexpr int kKeys[] = {13, 14, 15, 16, 8, 8};
    constexpr int kTaps = 150;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kTaps; ++i) {
        const int key = kKeys[i % std::size(kKeys)];
        r.q.pod()->press(key);
        r.world.run_for(100 * sim::kMillisecond);
        r.q.pod()->release(key);
        r.world.run_for(100 * sim::kMillisecond);
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - t0;
    return kTaps * 0.2 / wall.count();
}

// What an idle virtual second costs in the simulator's own currency: task
// switches over all MCUs and events fired.
void idle_counts() {
    Rig r(true);
    r.world.run_for(10 * sim::kSecond);
    auto switches = [&] {
        std::uint64_t n = 0;
        for (const auto& m : r.world.mcus()) n += m.kernel->switches();
        return n;
    };
    const std::uint64_t before = switches();
    std::uint64_t events = 0;
    const sim::Nanos end = r.world.now() + 10 * sim::kSecond;
    r.world.settle();
    while (r.world.clock().fire_next(end)) { // World::run_until's loop, counted
        ++events;
        r.world.settle();
    }
    std::printf("qV-7160 idle, per virtual second: %.0f task switches, %.0f events\n",
                static_cast<double>(switches() - before) / 10.0,
                static_cast<double>(events) / 10.0);
}

} // namespace

int main() {
    std::printf("qV-7160 idle, controller + 4 modules + pod: %8.0f x real time (goal 2000)\n",
                idle_speed(true));
    std::printf("qV-7160 idle, controller + 4 modules:       %8.0f x real time\n",
                idle_speed(false));
    std::printf("qV-7160 homing from power-on:               %8.0f x real time (goal 1000)\n",
                homing_speed());
    std::printf("qV-7160 with pod keys tapped:               %8.0f x real time (goal 1000)\n",
                keys_speed());
    idle_counts();
    return 0;
}
