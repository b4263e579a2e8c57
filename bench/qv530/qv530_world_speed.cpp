// How fast the qV-530 runs in virtual time on one core: controller5x with
// pod5x on its link, and the controller alone (the pod link external), idle
// after start-up. Virtual seconds per wall second, printed, never asserted.
// Built with the sanitizers in the dev preset, so a release build runs
// several times faster.
#include <cstdio>

#include "sim/machines/qv530.hpp"
#include "world_speed.hpp"

namespace {

double idle_speed(bool with_pod) {
    sim::World world;
    sim::Qv530Options o;
    o.external_pod = !with_pod;
    sim::Qv530 q(world, o);
    q.power_on();
    world.run_for(10 * sim::kSecond); // past start-up and the offset search
    return bench::world_speed(world, 60 * sim::kSecond);
}

} // namespace

int main() {
    std::printf("qV-530 idle, controller + pod: %8.0f x real time (goal 3000)\n", idle_speed(true));
    std::printf("qV-530 idle, controller alone: %8.0f x real time\n", idle_speed(false));
    return 0;
}
