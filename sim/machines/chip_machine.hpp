// What every machine has of its chip: the image, the kernel and the GPIO
// while the chip runs, and taking the chip down. A
// machine switched on and off as a whole (power_on, power_off) is also
// powered and power-cycled here.
//
// `Machine` holds a `chip_` (null while the chip is down) with the kernel
// `ctl`, the `gpio` model and the `image`; the members that reach into it
// are defined in chip_machine_chip.hpp, which only a machine's own source
// includes, where its chip is a complete type.
#pragma once
#include "board/host/ctl_host.hpp"
#include "board/host/gpio_model.hpp"
#include "sim/machines/in_world.hpp"

namespace sim {

template <class Machine>
concept SwitchedOnAndOff = requires(Machine& m) {
    m.power_on();
    m.power_off();
};

template <class Machine, class Image>
class ChipMachine : public InWorld {
  public:
    bool powered() const requires SwitchedOnAndOff<Machine> { return chip_up(); }
    void power_cycle() requires SwitchedOnAndOff<Machine> {
        self().power_off();
        self().power_on();
    }

    // Valid while the chip runs.
    Image& image();
    const Image& image() const;
    board::HostCtl& kernel();
    const board::HostCtl& kernel() const;
    board::host::GpioModel& gpio();
    const board::host::GpioModel& gpio() const;

  protected:
    using InWorld::InWorld;
    ~ChipMachine() = default;

    bool chip_up() const { return self().chip_ != nullptr; }
    // Takes the running chip out of the world and tears it down.
    void drop_chip();

  private:
    Machine& self() { return static_cast<Machine&>(*this); }
    const Machine& self() const { return static_cast<const Machine&>(*this); }
};

} // namespace sim
