// How fast the whole qV-7160 runs in virtual time on one core: the
// controller with its four modules, with the pod and without it (its link
// external), idle after start-up. Virtual seconds per wall second, printed,
// never asserted. Built with the sanitizers in the dev preset, so a release
// build runs several times faster.
#include <cstdio>

#include "sim/machines/qv7160.hpp"
#include "world_speed.hpp"

namespace {

double idle_speed(bool with_pod) {
    sim::World world;
    sim::Qv7160Options o;
    o.external[static_cast<int>(sim::Qv7160Link::pod)] = !with_pod;
    sim::Qv7160 q(world, o);
    q.power_on();
    world.run_for(10 * sim::kSecond); // past start-up, homing and the modules' start
    return bench::world_speed(world, 60 * sim::kSecond);
}

} // namespace

int main() {
    std::printf("qV-7160 idle, controller + 4 modules + pod: %8.0f x real time (goal 100)\n",
                idle_speed(true));
    std::printf("qV-7160 idle, controller + 4 modules:       %8.0f x real time (goal 150)\n",
                idle_speed(false));
    return 0;
}
