// The three-channel instrument in one world: controller5x with pod5x on its
// pod link, the link a wire at the line's rate. The same world serves the
// qV-530, the qV-520 and the qV-530-Ivory: they differ only by the model
// letter in the controller's EEPROM.
//
// With the pod link external the pod is not built and the link is left to
// the controller's own peer on that port, so a program can play the pod.
//
// Power: power_on starts both images as from power-on; power_cycle restarts
// both; the EEPROM, injected inputs and the pod's keys and straps survive. A
// restart the controller orders itself rewires the pod to the new chip.
#pragma once
#include <functional>
#include <memory>

#include "sim/machines/c5x_machine.hpp"
#include "sim/machines/pod5x_machine.hpp"
#include "sim/world.hpp"

namespace sim {

struct Qv530Options {
    C5xOptions controller;
    bool external_pod = false;
};

class Qv530 {
  public:
    Qv530(World& world, Qv530Options options = {});
    ~Qv530();
    Qv530(const Qv530&) = delete;
    Qv530& operator=(const Qv530&) = delete;

    void power_on();
    void power_off();
    void power_cycle() {
        power_off();
        power_on();
    }
    // Called with false before and true after a restart the controller orders itself.
    void on_controller_restart(std::function<void(bool done)> listener) {
        restart_listener_ = std::move(listener);
    }

    World& world() { return world_; }
    C5xMachine& controller() { return controller_; }
    const C5xMachine& controller() const { return controller_; }
    // The pod, or null where its link is external.
    Pod5xMachine* pod() { return pod_.get(); }
    const Pod5xMachine* pod() const { return pod_.get(); }

  private:
    void wire();
    void unwire();

    World& world_;
    C5xMachine controller_;
    std::unique_ptr<Pod5xMachine> pod_;
    std::function<void(bool)> restart_listener_;
    bool powered_ = false;
};

} // namespace sim
