// The whole qV-7160 in one world: controller7k, a backend module on each of
// the channel links A to D and pod7k on the pod link, each link a wire at
// the line's rate. The controller's module reset lines hold and release the
// modules, its fan line reaches every module's head (the fan cools them all),
// and what the modules send (their fan requests among it) reaches the
// controller over the links.
//
// A link named external is left to the controller's own peer on that port
// and its image is not built, so a program or a test can play that peer.
//
// Power: power_on starts every image as from power-on; power_cycle restarts
// every image; what the hardware keeps (EEPROM, carriages, injected inputs,
// module heads, pod keys and straps) survives.
#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "sim/machines/backend_machine.hpp"
#include "sim/machines/c7k_machine.hpp"
#include "sim/machines/pod7k_machine.hpp"
#include "sim/world.hpp"

namespace sim {

// The internal links, as qvsim names them.
enum class Qv7160Link : int { chan_a = 0, chan_b = 1, chan_c = 2, chan_d = 3, pod = 4 };

struct Qv7160Options {
    C7kOptions controller;
    // Links left to the controller's peers, by Qv7160Link.
    std::array<bool, 5> external{};
};

class Qv7160 final : private board::host::PinListener, private EventHandler {
  public:
    static constexpr int kModules = 4;

    Qv7160(World& world, Qv7160Options options = {});
    ~Qv7160();
    Qv7160(const Qv7160&) = delete;
    Qv7160& operator=(const Qv7160&) = delete;

    void power_on();
    void power_off();
    void power_cycle() {
        power_off();
        power_on();
    }
    // The controller restarts on its own (as when its firmware orders it):
    // the modules and the pod keep their power; the controller's start-up
    // resets the modules through their lines.
    void restart_controller();

    World& world() { return world_; }
    C7kMachine& controller() { return controller_; }
    const C7kMachine& controller() const { return controller_; }
    // The module of channel 0 to 3 (A to D), or null where its link is external.
    BackendMachine* module(int channel) {
        return modules_[static_cast<std::size_t>(channel)].get();
    }
    const BackendMachine* module(int channel) const {
        return modules_[static_cast<std::size_t>(channel)].get();
    }
    // The pod, or null where its link is external.
    Pod7kMachine* pod() { return pod_.get(); }
    const Pod7kMachine* pod() const { return pod_.get(); }
    bool external(Qv7160Link link) const {
        return options_.external[static_cast<std::size_t>(link)];
    }

    // The controller's serial port behind a link.
    static C7kSerial controller_port(Qv7160Link link);

  private:
    void listen_to_controller();
    void on_pin_change(board::Pin pin, bool high) override;
    void on_event(std::uint64_t arg) override;
    void wire();
    void unwire();
    void follow_fan();
    void follow_resets();

    World& world_;
    Qv7160Options options_;
    C7kMachine controller_;
    std::array<std::unique_ptr<BackendMachine>, kModules> modules_;
    std::unique_ptr<Pod7kMachine> pod_;
    bool powered_ = false;
};

} // namespace sim
