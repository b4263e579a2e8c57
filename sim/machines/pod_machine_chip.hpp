// What a pod machine's base does with the chip: only a machine's own source,
// where its chip is a complete type, includes this and instantiates the base.
#pragma once
#include <memory>
#include <utility>

#include "sim/machines/pod_machine_parts.hpp"

namespace sim {

template <class Machine>
void PodMachine<Machine>::power_off() {
    auto& chip = self().chip_;
    if (!chip) return;
    world_.remove_mcu(chip->ctl);
    chip->link.reset();
    // The kernel goes before the image: on its way out it still walks the
    // task records the image holds.
    const auto image = std::move(chip->image);
    chip.reset();
}

template <class Machine>
SerialEnd PodMachine<Machine>::link_end() {
    auto& usart = self().chip_->usart;
    return SerialEnd{usart.tx_lane(), usart};
}

template <class Machine>
void PodMachine<Machine>::link() {
    auto& chip = self().chip_;
    chip->link.reset();
    chip->link = ends_.wire(link_end());
}

} // namespace sim
