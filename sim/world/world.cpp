#include "sim/world.hpp"

#include <bit>
#include <stdexcept>

namespace sim {

void World::add_mcu(board::HostCtl& kernel, std::string name) {
    if (mcus_.size() == kMaxMcus) throw std::length_error("more MCUs than a world holds");
    mcus_.push_back(McuEntry{&kernel, std::move(name)});
    renumber();
}

void World::remove_mcu(const board::HostCtl& kernel) {
    for (const McuEntry& m : mcus_)
        if (m.kernel == &kernel) m.kernel->report_work_to(nullptr, 0);
    std::erase_if(mcus_, [&](const McuEntry& m) { return m.kernel == &kernel; });
    renumber();
}

void World::renumber() {
    // Every MCU is asked at the next pass, as if each might have work.
    may_work_.fill(0);
    for (std::size_t i = 0; i < mcus_.size(); ++i) {
        may_work_[i / 64] |= std::uint64_t{1} << (i % 64);
        mcus_[i].kernel->report_work_to(&may_work_[i / 64], std::uint64_t{1} << (i % 64));
    }
}

bool World::settle_pass() {
    bool ran = false;
    for (std::size_t w = 0; w < may_work_.size(); ++w) {
        // Re-read after every run: an MCU can make a later one ready.
        for (std::uint64_t done = 0; (may_work_[w] & ~done) != 0;) {
            const int b = std::countr_zero(may_work_[w] & ~done);
            const std::uint64_t bit = std::uint64_t{1} << b;
            done |= (bit << 1) - 1; // an earlier MCU woken now waits for the next pass
            board::HostCtl& k = *mcus_[w * 64 + static_cast<std::size_t>(b)].kernel;
            ran |= k.run_ready();
            // It ran until no task could run: it is asked again only once it
            // marks itself anew.
            may_work_[w] &= ~bit;
        }
    }
    return ran;
}

void World::settle() {
    while (settle_pass()) {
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
