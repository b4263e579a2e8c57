// Virtual seconds per wall second of a world run for `virtual_span`.
#pragma once
#include <chrono>

#include "sim/world.hpp"

namespace bench {

inline double world_speed(sim::World& world, sim::Nanos virtual_span) {
    const auto t0 = std::chrono::steady_clock::now();
    world.run_for(virtual_span);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - t0;
    return static_cast<double>(virtual_span) / static_cast<double>(sim::kSecond) / wall.count();
}

} // namespace bench
