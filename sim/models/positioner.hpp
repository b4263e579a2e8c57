// The LED positioners of the four-channel controller: per channel a carriage
// on a lead screw turned by a two-phase stepper, held between two hard end
// stops, with a vane that covers an optical sensor over one stretch of the
// travel.
//
// The mechanism. The rotor is rigidly coupled to the carriage, so the coil
// pattern the carriage rests under is fixed by its position: position x rests
// under phase x mod 4. A new pattern on the coils, while the driver is enabled
// and the motor supply is on, pulls the carriage one step forward when it is
// the next phase, one step back when it is the previous one, and does nothing
// when it is the same phase or no phase at all (coils off, a pattern half
// written). The opposite phase pulls both ways at once: nothing moves and the
// step counts as missed. A step that would carry the carriage past an end
// stop is lost and the carriage stays; because the rotor stays with it, a
// drive that keeps stepping into a stop leaves the carriage buzzing against
// it, one step back and forth, as a real stalled stepper does. Without supply
// or enable the coils hold nothing, patterns change nothing, and the pattern
// present when the driver comes on acts as a step from where the carriage is.
// Pins count only while configured as outputs.
//
// The sensor reads "set" (high) while the vane is in it, "clear" (low)
// elsewhere; see PositionerGeometry for where, and why.
#pragma once
#include <array>
#include <cstdint>

#include "board/host/gpio_model.hpp"

namespace sim {

// How a positioner is wired to the controller (the simulator's own copy of
// the board's wiring).
struct PositionerWiring {
    char channel;                       // 'A' to 'D'
    char coil_port;                     // the four coils sit on this port
    std::array<std::uint16_t, 4> phase; // coil pattern of phases 0 to 3
    std::uint16_t keep_mask;            // port bits the coils do not use
    board::Pin enable;                  // driver enable, high = on
    board::Pin sensor;                  // vane sensor output
};

// The shared motor supply switch, high = on.
inline constexpr board::Pin kMotorSupply = board::PF(5);

inline constexpr std::array<PositionerWiring, 4> kPositionerWiring = {{
    {'A', 'D', {0x5000, 0x6000, 0xA000, 0x9000}, 0x0FFF, board::PE(0), board::PE(4)},
    {'B', 'C', {0x0140, 0x0180, 0x0280, 0x0240}, 0xFC3F, board::PE(1), board::PE(6)},
    {'C', 'E', {0x2200, 0x2800, 0x4800, 0x4200}, 0x95FF, board::PE(2), board::PC(13)},
    {'D', 'A', {0x0005, 0x0006, 0x000A, 0x0009}, 0xFFF0, board::PE(3), board::PE(5)},
}};

// Every phase pattern uses exactly the port bits outside the keep mask, and
// the four patterns differ: the wiring table is self-consistent.
constexpr bool wiring_consistent(const PositionerWiring& w) {
    for (int i = 0; i < 4; ++i) {
        if ((w.phase[i] & w.keep_mask) != 0) return false;
        for (int j = 0; j < i; ++j)
            if (w.phase[i] == w.phase[j]) return false;
    }
    return (w.phase[0] | w.phase[1] | w.phase[2] | w.phase[3]) ==
           static_cast<std::uint16_t>(~w.keep_mask);
}
static_assert(wiring_consistent(kPositionerWiring[0]) && wiring_consistent(kPositionerWiring[1]) &&
              wiring_consistent(kPositionerWiring[2]) && wiring_consistent(kPositionerWiring[3]));

// Where the stops and the vane are, in steps from the back end stop.
//
// The controller homes in two halves: it first gets the carriage onto the
// vane (from behind it by seeking forwards, from in front of it by seeking
// backwards, choosing by the position it stored when it last came to rest:
// above 2500 means in front), then takes the vane's back edge as its
// reference: the first clear step behind the vane plus a 30-step nudge is
// position 250. Its forward limit is the first clear step in front of the vane
// plus 750. The defaults below make that work:
// - One vane, clear on both sides, so every seek ends on it and both edges are
//   found (a sensor set up to a stop would run a seek into the stop).
// - The reference does not depend on where homing started: the rotor is tied
//   to the carriage, so the nudge always ends on the step its last phase
//   holds. The back edge (first clear step 200, a phase-0 step, which the
//   nudge's first pattern, phase 1, follows) makes that step 230: after homing
//   the controller's position is the carriage's position + 20.
// - The vane ends at controller position 2500 (first clear step at 2501), so
//   every rest position in front of the vane is above 2500 and sends the
//   first seek backwards; the forward limit becomes 3251, above every LED
//   position (up to 2180), and the front stop sits exactly there, so every
//   allowed target is reachable.
// - Behind the vane there are 200 clear steps, room for the lowest LED
//   position (110, step 90).
// What no geometry can save: a carriage in front of the vane whose stored rest
// position says otherwise (2500 or less, or above 3000, which counts as 1000)
// seeks forwards into the stop and never finds the vane. A world that starts
// a carriage in front of the vane must store a matching rest position.
struct PositionerGeometry {
    std::int32_t front_stop = 3231; // the back stop is at 0
    std::int32_t vane_first = 201;  // first step with the vane in the sensor
    std::int32_t vane_end = 2481;   // first step past the vane
};

class Positioner final : public board::host::PinListener {
  public:
    // The controller position of a carriage step once homed.
    static constexpr std::int32_t kHomedOffset = 20;

    // Listens on `gpio` from now on; the positioner must live as long as the
    // GPIO model's listeners are notified. Starts at `start`, unpowered.
    Positioner(board::host::GpioModel& gpio, const PositionerWiring& wiring,
               PositionerGeometry geometry = {}, std::int32_t start = 1000);

    const PositionerWiring& wiring() const { return wiring_; }
    const PositionerGeometry& geometry() const { return geometry_; }

    // Carriage position in steps from the back stop.
    std::int32_t position() const { return position_; }
    // Places the carriage (by hand, before power-on); clamped to the travel.
    void set_position(std::int32_t steps);
    bool sensor_set() const;

    bool supplied() const; // motor supply on
    bool enabled() const;  // driver enable on
    bool energised() const { return supplied() && enabled(); }
    // Coil phase on the pins now, -1 when they show none.
    int coil_phase() const;

    std::uint64_t steps_forward() const { return steps_forward_; }
    std::uint64_t steps_backward() const { return steps_backward_; }
    std::uint64_t steps_lost() const { return steps_lost_; }     // pulled into a stop
    std::uint64_t steps_missed() const { return steps_missed_; } // opposite phase

    void on_pin_change(board::Pin pin, bool high) override;

  private:
    bool output_on(board::Pin p) const;
    void act();
    void drive_sensor();

    board::host::GpioModel& gpio_;
    PositionerWiring wiring_;
    PositionerGeometry geometry_;
    std::int32_t position_ = 0;
    int acting_phase_ = -1; // phase the energised coils hold, -1 none
    std::uint64_t steps_forward_ = 0;
    std::uint64_t steps_backward_ = 0;
    std::uint64_t steps_lost_ = 0;
    std::uint64_t steps_missed_ = 0;
};

} // namespace sim
