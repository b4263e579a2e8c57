// How fast one module runs in virtual time: a module released from reset
// and left idle (its Ticker beats every millisecond, its LED task every 9 ms),
// then with its LED on and the regulation and measurement lines busy.
// Virtual seconds per wall second, printed, never asserted.
#include <chrono>
#include <cstdio>

#include "sim/machines/backend_machine.hpp"

namespace {

double speed(sim::World& world, sim::Nanos virtual_span) {
    const auto t0 = std::chrono::steady_clock::now();
    world.run_for(virtual_span);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - t0;
    return static_cast<double>(virtual_span) / static_cast<double>(sim::kSecond) / wall.count();
}

} // namespace

int main() {
    sim::World world;
    sim::BackendMachine m(world);
    m.hold_reset(false);
    world.run_for(6 * sim::kSecond); // past the start phase
    std::printf("one module idle:          %8.0f x real time\n", speed(world, 60 * sim::kSecond));
    m.peer().send("CAI50\rCAN\rT?\r");
    world.run_for(200 * sim::kMillisecond);
    std::printf("one module lit, telemetry: %7.0f x real time\n", speed(world, 60 * sim::kSecond));
    std::printf("  (bytes received by the peer: %zu)\n", m.peer().received().size());
    return 0;
}
