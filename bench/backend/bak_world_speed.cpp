// How fast one module runs in virtual time: a module released from reset
// and left idle (its Ticker beats every millisecond, its LED task every 9 ms),
// then with its LED on and the regulation and measurement lines busy.
// Virtual seconds per wall second, printed, never asserted.
#include <cstdio>

#include "sim/machines/backend_machine.hpp"
#include "world_speed.hpp"

using bench::world_speed;

int main() {
    sim::World world;
    sim::BackendMachine m(world);
    m.hold_reset(false);
    world.run_for(6 * sim::kSecond); // past the start phase
    std::printf("one module idle:          %8.0f x real time\n",
                world_speed(world, 60 * sim::kSecond));
    m.peer().send("CAI50\rCAN\rT?\r");
    world.run_for(200 * sim::kMillisecond);
    std::printf("one module lit, telemetry: %7.0f x real time\n",
                world_speed(world, 60 * sim::kSecond));
    std::printf("  (bytes received by the peer: %zu)\n", m.peer().received().size());
    return 0;
}
