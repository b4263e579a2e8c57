// What a pod machine's base does with the chip: only a machine's own source,
// where its chip is a complete type, includes this and instantiates the base.
#pragma once
#include "sim/machines/chip_machine_chip.hpp"
#include "sim/machines/pod_machine.hpp"

namespace sim {

template <class Machine, class Image>
void PodMachine<Machine, Image>::power_off() {
    if (self().chip_) self().chip_->link.reset();
    this->drop_chip();
}

template <class Machine, class Image>
SerialEnd PodMachine<Machine, Image>::link_end() {
    auto& usart = self().chip_->usart;
    return SerialEnd{usart.tx_lane(), usart};
}

template <class Machine, class Image>
void PodMachine<Machine, Image>::link() {
    auto& chip = self().chip_;
    chip->link.reset();
    chip->link = ends_.wire(link_end());
}

} // namespace sim
