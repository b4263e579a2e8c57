/*
 * Builds the instrument in one world and keeps its links, module resets and fans in step with the
 * controller. Powering on starts the controller first, because the wires and both follow functions
 * work from its ports and pins; powering off drops the wires first. Later pin changes come back
 * through the listener: a fan edge is applied at once, a reset edge through a zero-delay event. An
 * external link leaves a null module or pod, which each loop skips.
 */
#include "sim/machines/qv7160.hpp"

#include "board7k.hpp"
#include "variant.hpp"

namespace sim {

namespace pins = controller7k::pins;
using Variant = controller7k::Variant;

namespace {

constexpr const char* kModuleNames[Qv7160::kModules] = {"backend A", "backend B", "backend C",
                                                        "backend D"};

} // namespace

// The channel links' values 0 to 3 index the USART table directly, so chan_c takes entry 2; pod
// has its own constant and must leave before the indexing.
C7kSerial Qv7160::controller_port(Qv7160Link link) {
    if (link == Qv7160Link::pod) return static_cast<C7kSerial>(Variant::kPodUsart);
    return static_cast<C7kSerial>(Variant::kModuleUsart[static_cast<int>(link)]);
}

Qv7160::Qv7160(World& world, Qv7160Options options)
    : world_(world), options_(std::move(options)), controller_(world, options_.controller) {
    for (int i = 0; i < kModules; ++i)
        if (!options_.external[static_cast<std::size_t>(i)])
            modules_[static_cast<std::size_t>(i)] =
                std::make_unique<BackendMachine>(world_, kModuleNames[i]);
    if (!external(Qv7160Link::pod)) pod_ = std::make_unique<Pod7kMachine>(world_, "pod7k");
}

Qv7160::~Qv7160() {
    power_off();
    // A reset edge may have left an event queued for this object, and the clock must not call it
    // after destruction.
    world_.clock().forget(*this);
}

void Qv7160::power_on() {
    if (powered_) return;
    // Set before follow_resets runs, which holds the modules for as long as this is false.
    powered_ = true;
    controller_.power_on();
    listen_to_controller();
    // A module's potentiometer chip starts from its power-up wiper.
    for (auto& m : modules_)
        if (m) m->power_cycle();
    wire();
    if (pod_) pod_->power_on();
    follow_fan();
    follow_resets();
}

void Qv7160::power_off() {
    if (!powered_) return;
    // Cleared first, so a reset event still queued finds the instrument off and keeps the modules
    // held.
    powered_ = false;
    // The links go before the chips whose lanes they use.
    unwire();
    for (auto& m : modules_)
        if (m) m->hold_reset(true);
    if (pod_) pod_->power_off();
    controller_.power_off();
}

void Qv7160::restart_controller() {
    if (!powered_) return;
    unwire();
    controller_.power_off();
    // With the controller off no line counts as released, so this holds the modules; the call at
    // the end releases those whose line the restarted controller drives high.
    follow_resets();
    controller_.power_on();
    listen_to_controller();
    wire();
    follow_fan();
    follow_resets();
}

void Qv7160::wire() {
    for (int i = 0; i < kModules; ++i) {
        BackendMachine* m = module(i);
        if (m == nullptr) continue;
        const C7kSerial port = controller_port(static_cast<Qv7160Link>(i));
        controller_.detach_peer(port);
        const SerialEnd end = controller_.serial_end(port);
        m->attach_link(end.tx, end.rx);
    }
    if (pod_) {
        const C7kSerial port = controller_port(Qv7160Link::pod);
        controller_.detach_peer(port);
        pod_->connect(controller_.serial_end(port));
    }
}

void Qv7160::unwire() {
    for (auto& m : modules_)
        if (m) m->attach_peer();
    if (pod_) pod_->connect(std::nullopt);
}

void Qv7160::listen_to_controller() {
    controller_.gpio().listen(this, pins::FanOut);
    for (const board::Pin& r : pins::ModuleReset) controller_.gpio().listen(this, r);
}

void Qv7160::on_pin_change(board::Pin pin, bool) {
    if (pin == pins::FanOut) follow_fan();
    for (const board::Pin& r : pins::ModuleReset)
        if (pin == r) {
            // A module restarts between steps of the world, not inside the
            // controller task that moved its line.
            world_.clock().schedule_in(0, *this);
            return;
        }
}

// The event carries no pin: follow_resets reads all the lines as they stand when it runs.
void Qv7160::on_event(std::uint64_t) { follow_resets(); }

void Qv7160::follow_fan() {
    if (!controller_.powered()) return;
    const bool on = controller_.gpio().output_level(pins::FanOut);
    for (auto& m : modules_)
        if (m) m->set_fan(on);
}

// A reset line holds its module while low, and while the controller does not
// drive it at all.
void Qv7160::follow_resets() {
    for (int i = 0; i < kModules; ++i) {
        BackendMachine* m = module(i);
        if (m == nullptr) continue;
        const board::Pin line = pins::ModuleReset[i];
        // The power tests come first, so the pins are read only while the controller runs.
        const bool released = powered_ && controller_.powered() &&
                              controller_.gpio().pin_mode(line) == board::PinMode::output &&
                              controller_.gpio().output_level(line);
        m->hold_reset(!released);
    }
}

} // namespace sim
