/*
 * Turns changes on the coil, enable and supply pins into single carriage steps. Such a change
 * leads to act(), which works out the phase from the pins as they stand, compares it with the one
 * the carriage rests under, and moves it or counts a lost or missed step. A move also refreshes
 * the sensor pin.
 */
#include "positioner.hpp"

#include <algorithm>

namespace sim {

Positioner::Positioner(board::host::GpioModel& gpio, const PositionerWiring& wiring,
                       PositionerGeometry geometry, std::int32_t start)
    : gpio_(gpio), wiring_(wiring), geometry_(geometry) {
    // Gives the sensor pin its level at once; otherwise it would stay undriven until the first
    // step.
    set_position(start);
    gpio_.listen(this, wiring_.coil_port, static_cast<std::uint16_t>(~wiring_.keep_mask));
    gpio_.listen(this, wiring_.enable);
    gpio_.listen(this, kMotorSupply);
}

void Positioner::set_position(std::int32_t steps) {
    position_ = std::clamp(steps, std::int32_t{0}, geometry_.front_stop);
    drive_sensor();
}

bool Positioner::sensor_set() const {
    return position_ >= geometry_.vane_first && position_ < geometry_.vane_end;
}

void Positioner::drive_sensor() { gpio_.drive_input(wiring_.sensor, sensor_set()); }

bool Positioner::output_on(board::Pin p) const {
    return gpio_.pin_mode(p) == board::PinMode::output && gpio_.output_level(p);
}

bool Positioner::supplied() const { return output_on(kMotorSupply); }
bool Positioner::enabled() const { return output_on(wiring_.enable); }

int Positioner::coil_phase() const {
    const auto coils = static_cast<std::uint16_t>(~wiring_.keep_mask);
    std::uint16_t driven = 0;
    for (std::uint8_t n = 0; n < 16; ++n) {
        if (!((coils >> n) & 1u)) continue;
        if (output_on(board::Pin{wiring_.coil_port, n}))
            driven |= static_cast<std::uint16_t>(1u << n);
    }
    // The match is exact: on channel A, 0x4000 alone, halfway from 0x5000 to 0x6000, is no phase.
    for (int i = 0; i < 4; ++i)
        if (wiring_.phase[static_cast<std::size_t>(i)] == driven) return i;
    return -1;
}

void Positioner::on_pin_change(board::Pin pin, bool /*high*/) {
    const bool coil = pin.port == wiring_.coil_port && !((wiring_.keep_mask >> pin.num) & 1u);
    if (coil || pin == wiring_.enable || pin == kMotorSupply) act();
}

void Positioner::act() {
    // A pattern change reaches us once per changed pin; only a change of what
    // the coils do acts.
    const int phase = energised() ? coil_phase() : -1;
    if (phase == acting_phase_) return;
    // Storing -1 as well lets the same phase act again once the driver comes back on.
    acting_phase_ = phase;
    if (phase < 0) return;
    // Adding 4 keeps the remainder from going negative: at position 1003 (rest phase 3), phase 0
    // gives (0 - 3 + 4) % 4 = 1, forward, and phase 2 gives 3, back.
    switch ((phase - position_ % 4 + 4) % 4) {
    case 1:
        if (position_ < geometry_.front_stop) {
            ++position_;
            ++steps_forward_;
            drive_sensor();
        } else {
            ++steps_lost_;
        }
        break;
    case 3:
        if (position_ > 0) {
            --position_;
            ++steps_backward_;
            drive_sensor();
        } else {
            ++steps_lost_;
        }
        break;
    case 2: ++steps_missed_; break;
    default: break;
    }
}

} // namespace sim
