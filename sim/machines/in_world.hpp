// What every machine has of the world it lives in: the world itself, its
// virtual time, and running it for a while or until something holds.
#pragma once
#include <functional>

#include "sim/world.hpp"

namespace sim {

class InWorld {
  public:
    World& world() { return world_; }
    Nanos now() const { return world_.now(); }
    void run_for(Nanos duration) { world_.run_until(world_.now() + duration); }
    // False when `limit_from_now` passed first.
    bool run_until(const std::function<bool()>& done, Nanos limit_from_now) {
        return world_.run_until(done, world_.now() + limit_from_now);
    }

  protected:
    explicit InWorld(World& world) : world_(world) {}
    ~InWorld() = default;
    InWorld(const InWorld&) = delete;
    InWorld& operator=(const InWorld&) = delete;

    World& world_;
};

} // namespace sim
