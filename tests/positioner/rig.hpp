// A positioner on a controller's GPIO ports, with its pins set up as the
// controller sets them up.
#pragma once
#include "board/host/gpio_model.hpp"
#include "sim/models/positioner.hpp"

namespace testrig {

// Couples one positioner to a simulated GPIO block so that tests act only on pins. motor is built
// from gpio and w, so both must be declared before it. The constructor leaves supply and enable
// for power() to set.
struct Rig {
    board::host::GpioModel gpio;
    const sim::PositionerWiring& w;
    sim::Positioner motor;

    explicit Rig(int channel, std::int32_t start = 1000, sim::PositionerGeometry g = {})
        : w(sim::kPositionerWiring[static_cast<std::size_t>(channel)]), motor(gpio, w, g, start) {
        for (std::uint8_t n = 0; n < 16; ++n)
            if (!((w.keep_mask >> n) & 1u)) gpio.mode({w.coil_port, n}, board::PinMode::output);
        gpio.mode(w.enable, board::PinMode::output);
        gpio.mode(sim::kMotorSupply, board::PinMode::output);
        gpio.mode(w.sensor, board::PinMode::input);
    }
    void power(bool supply, bool enable) {
        gpio.write(sim::kMotorSupply, supply);
        gpio.write(w.enable, enable);
    }
    void phase(int i) {
        // Masking with 3 lets callers pass a running step count, and the keep mask preserves the
        // port's other pins.
        gpio.write_port(w.coil_port, w.keep_mask, w.phase[static_cast<std::size_t>(i & 3)]);
    }
    bool sensor() { return gpio.read(w.sensor); }
};

} // namespace testrig
