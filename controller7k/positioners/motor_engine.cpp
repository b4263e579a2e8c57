// The stepping engine of the positioners, driven by the stepper clock.
//
// The stepper clock's updates come every 40 us, yet most of them would only
// count a step delay down, and an idle controller has nothing to do at all.
// The engine therefore reads the clock's update count and does the work of
// every update since its last pass at once, then asks for the interrupt of
// the next update it must see: the one on which the nearest step falls, or
// none while nothing moves. Every step falls on the update it would fall on
// if each update interrupted, and an idle controller takes no interrupts.
#include "controller7k/variant/controller_ns.hpp"
#include "positioners/motors.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "channels/channels.hpp"
#include "ports/ports.hpp"
#include "reports/reports.hpp"
#include "settings/settings.hpp"
#include "stored_data/nv_store.hpp"
#include "tasks/task_kit.hpp"
#include "variant.hpp"

namespace QV_CONTROLLER_NS {

// ------------------------------------------------------- stepping engine

void Motors::low_handle_motors() {
    const std::uint32_t updates = take_elapsed_updates();
    // A pass with no new update (its interrupt's work was done by a change
    // in between) leaves the compare where it is.
    if (updates == 0) return;
    bool seek_stepped = false;
    for (int m = 0; m < kMotors; ++m)
        if (run_interrupts(m, updates)) seek_stepped = true;
    plan_next_interrupt(seek_stepped);
}

std::uint32_t Motors::take_elapsed_updates() {
    const std::uint32_t count = c_.tim4.update_count();
    const auto n = static_cast<std::uint32_t>(count - updates_done_); // the count wraps
    updates_done_ = count;
    return n;
}

void Motors::interrupt_at_update(std::uint32_t count) {
    board::Timer& tim = c_.tim4;
    tim.interrupt_at(count);
    // If it has come already (a pass or a change ran past it), the compare
    // would meet it only after a wrap: the engine's pass runs at once instead.
    if (static_cast<std::int32_t>(count - tim.update_count()) <= 0)
        c_.ctl.ctl_events_set_clear(&c_.irq_events, Variant::kMotorTimerEvent, 0);
}

bool Motors::run_interrupts(int m, std::uint32_t interrupts) {
    MotorRecord& r = Motor[m];
    bool stepped_seeking = false;
    bool powered = false;
    while (interrupts > 0 && r.pos != r.goal) {
        stepped_seeking = false;
        if (!powered) {
            driver_on(m);
            powered = true;
        }
        if (r.seek_mode == 1) {
            if (sensor_set(m)) {
                r.seek_hit = 1;
                r.ramp = 0;
            } else {
                r.seek_hit = 0;
            }
        } else if (r.seek_mode == 2) {
            if (!sensor_set(m)) {
                r.seek_hit = 1;
                r.ramp = 0;
                r.goal = r.pos; // the move ends here
                break;
            }
            r.seek_hit = 0;
        }
        r.hold = kHoldPasses;
        if (r.delay != 0) {
            // Between steps nothing but the count changes, and the sensor
            // only changes with a step: a run of count-downs is one subtraction.
            const std::uint32_t n = std::min<std::uint32_t>(r.delay, interrupts);
            r.delay = static_cast<std::uint8_t>(r.delay - n);
            interrupts -= n;
            continue;
        }
        step(m);
        --interrupts;
        stepped_seeking = r.seek_mode != 0;
    }
    return stepped_seeking && r.pos != r.goal;
}

void Motors::step(int m) {
    MotorRecord& r = Motor[m];
    const pins::MotorWiring& w = pins::Motor[m];
    const auto remaining = static_cast<std::int16_t>(static_cast<std::uint16_t>(r.goal - r.pos));
    unsigned phase = r.pos & 3u;
    int ramp = r.ramp;
    if (r.move_len >= 1) {
        phase = (r.pos + 1u) & 3u;
        ramp += remaining > r.move_len / 2 ? 1 : -1;
    } else if (r.move_len < 0) {
        phase = (r.pos - 1u) & 3u;
        ramp += remaining < r.move_len / 2 ? -1 : 1;
    }
    c_.gpio.write_port(w.coil_port, w.keep_mask, w.phase[phase]);
    if (r.move_len >= 1) {
        ++r.pos;
    } else if (r.move_len < 0) {
        --r.pos;
    }
    if (r.pos == r.goal) {
        r.delay = 0;
        r.ramp = 0;
        return;
    }
    r.ramp = static_cast<std::int16_t>(ramp);
    const int level = std::clamp(std::min<int>(std::abs(ramp), r.ramp_max) / 8, 0,
                                 static_cast<int>(kAccelerationSteps) - 1);
    r.delay = acceleration[static_cast<std::size_t>(level)];
}

// Which of the coming interrupts the engine needs to see. A seek reacts to
// the sensor on the first interrupt after the step that moved the vane, so
// that one is always delivered; otherwise the next one to deliver is the one
// on which the nearest step falls.
void Motors::plan_next_interrupt(bool seek_stepped) {
    bool moving = false;
    std::uint32_t nearest = std::numeric_limits<std::uint32_t>::max();
    for (const MotorRecord& r : Motor) {
        if (r.pos == r.goal) continue;
        moving = true;
        nearest = std::min<std::uint32_t>(nearest, r.delay);
    }
    if (!moving) {
        c_.tim4.interrupt_off();
        return;
    }
    interrupt_at_update(updates_done_ + 1 + (seek_stepped ? 0 : nearest));
}

void Motors::run_elapsed_updates() {
    const std::uint32_t n = take_elapsed_updates();
    if (n == 0) return;
    for (int m = 0; m < kMotors; ++m) run_interrupts(m, n);
}

bool Motors::sensor_set(int m) { return c_.gpio.read(pins::Motor[m].vane); }

void Motors::driver_on(int m) {
    const auto bit = static_cast<std::uint8_t>(1u << m);
    if (motor_power_wanted & bit) return;
    motor_power_wanted = static_cast<std::uint8_t>(motor_power_wanted | bit);
    c_.gpio.write(pins::Motor[m].enable, true);
    c_.gpio.write(pins::MotorSupply, true);
}

void Motors::driver_off(int m) {
    motor_power_wanted = static_cast<std::uint8_t>(motor_power_wanted & ~(1u << m));
    c_.gpio.write(pins::Motor[m].enable, false);
    if (motor_power_wanted == 0) c_.gpio.write(pins::MotorSupply, false);
}

} // namespace QV_CONTROLLER_NS
