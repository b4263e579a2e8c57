// What a machine's base does with the chip: only a machine's own source,
// where its chip is a complete type, includes this and instantiates the base.
#pragma once
#include <memory>
#include <utility>

#include "sim/machines/chip_machine.hpp"

namespace sim {

template <class Machine, class Image>
Image& ChipMachine<Machine, Image>::image() {
    return *self().chip_->image;
}
template <class Machine, class Image>
const Image& ChipMachine<Machine, Image>::image() const {
    return *self().chip_->image;
}
template <class Machine, class Image>
board::HostCtl& ChipMachine<Machine, Image>::kernel() {
    return self().chip_->ctl;
}
template <class Machine, class Image>
const board::HostCtl& ChipMachine<Machine, Image>::kernel() const {
    return self().chip_->ctl;
}
template <class Machine, class Image>
board::host::GpioModel& ChipMachine<Machine, Image>::gpio() {
    return self().chip_->gpio;
}
template <class Machine, class Image>
const board::host::GpioModel& ChipMachine<Machine, Image>::gpio() const {
    return self().chip_->gpio;
}

template <class Machine, class Image>
void ChipMachine<Machine, Image>::drop_chip() {
    auto& chip = self().chip_;
    if (!chip) return;
    world_.remove_mcu(chip->ctl);
    // The kernel goes before the image: on its way out it still walks the
    // task records the image holds.
    const auto image = std::move(chip->image);
    chip.reset();
}

} // namespace sim
