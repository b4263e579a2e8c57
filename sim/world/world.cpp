/*
 * Alternates between running ready tasks and firing the next event, so virtual time stands still
 * while a task can run.
 */
#include "sim/world.hpp"

namespace sim {

void World::add_mcu(board::HostCtl& kernel, std::string name) {
    mcus_.push_back(McuEntry{&kernel, std::move(name)});
}

void World::remove_mcu(const board::HostCtl& kernel) {
    std::erase_if(mcus_, [&](const McuEntry& m) { return m.kernel == &kernel; });
}

void World::settle() {
    // One kernel's tasks may ready another's, so passes repeat until a whole pass finds nothing
    // ready.
    for (bool again = true; again;) {
        again = false;
        for (auto& m : mcus_) {
            if (!m.kernel->has_ready()) continue;
            m.kernel->run_ready();
            again = true;
        }
    }
}

void World::run_until(Nanos when) {
    settle();
    while (clock_.fire_next(when)) settle();
    clock_.advance_to(when);
}

bool World::run_until(const std::function<bool()>& done, Nanos limit) {
    settle();
    if (done()) return true;
    while (clock_.fire_next(limit)) {
        settle();
        if (done()) return true;
    }
    clock_.advance_to(limit);
    // Asked once more because the condition may depend on the clock, which has just moved.
    return done();
}

} // namespace sim
