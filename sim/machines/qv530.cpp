/*
 * Runs the controller and, unless its link is external, the pod as one unit, and keeps the pod's
 * serial link pointed at whichever controller chip is live.
 */
#include "sim/machines/qv530.hpp"

namespace sim {

Qv530::Qv530(World& world, Qv530Options options)
    : world_(world), controller_(world, std::move(options.controller)) {
    if (!options.external_pod) pod_ = std::make_unique<Pod5xMachine>(world_, "pod5x");
    // The pod is unwired before the old chip goes and wired again to the new one; the outside
    // listener runs last, so on true it finds the link in place.
    controller_.on_restart([this](bool done) {
        if (done)
            wire();
        else
            unwire();
        if (restart_listener_) restart_listener_(done);
    });
}

Qv530::~Qv530() { power_off(); }

void Qv530::power_on() {
    if (powered_) return;
    powered_ = true;
    controller_.power_on();
    wire();
    if (pod_) pod_->power_on();
}

void Qv530::power_off() {
    if (!powered_) return;
    powered_ = false;
    // The link goes before the chip whose lanes it uses.
    unwire();
    if (pod_) pod_->power_off();
    controller_.power_off();
}

void Qv530::wire() {
    if (!pod_ || !controller_.powered()) return;
    controller_.detach_peer(C5xSerial::pod);
    pod_->connect(controller_.serial_end(C5xSerial::pod));
}

void Qv530::unwire() {
    if (pod_) pod_->connect(std::nullopt);
}

} // namespace sim
