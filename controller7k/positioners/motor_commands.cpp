// The positioner commands of the host language.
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

namespace {

constexpr std::uint16_t kParkWaitMs = 3000;
constexpr std::uint16_t kParkTarget = 10000;
static_assert(kParkTarget > Motors::kStartMaxPos, "parking moves no positioner");

void reply(Port port, const char* text) {
    if (port != nullptr) velk::stream_tx_puts(port, text);
}

} // namespace

// ------------------------------------------------------------ commands

bool Motors::gated(Port port) {
    if (c_.nv.extended_commands_allowed != 0) return false;
    c_.settings.no_extended_commands(port);
    return true;
}

// Letters go through the channel map like every other channel command, so
// "N" names channel A; only the LED channels carry a positioner.
int Motors::motor_of(char channel) {
    const int idx = chan_to_idx(channel);
    return idx < kMotors ? chan_to_motor(idx) : -1;
}

Port Motors::pod() { return &c_.ports.pod_io; }

void Motors::mark_sys_page() { c_.nv.set_spi_blocks_TX(kSysPage); }

void Motors::motor_move(Port port, char channel, std::uint8_t code, std::uint16_t value) {
    if (gated(port)) return;
    const int m = motor_of(channel);
    if (m < 0) return;
    c_.chans.Positioner_OnOff = 1;
    const std::uint16_t top = Motor[m].max_pos;
    switch (code) {
    case 0: motor_stop(m); break;
    case 1: set_motor(m, value, kFast); break;
    case 2: set_motor(m, 0, kSlow); break;
    case 3: set_motor(m, 0, kFast); break;
    case 4: set_motor(m, top, kSlow); break;
    case 5: set_motor(m, top, kFast); break;
    case 6: step_motor(m, '+'); break;
    case 7: step_motor(m, '-'); break;
    default: break;
    }
}

void Motors::motor_set(Port port, char channel, char digit) {
    if (gated(port)) return;
    const int m = motor_of(channel);
    if (m < 0 || digit < '0' || digit > '3') {
        reply(port, "Unknown Motor\n");
        return;
    }
    motor_set_val(port, channel, digit, Motor[m].pos);
}

void Motors::motor_set_val(Port port, char channel, char digit, std::uint16_t value) {
    if (gated(port)) return;
    const int m = motor_of(channel);
    if (m < 0 || digit < '0' || digit > '3') {
        reply(port, "Unknown Motor\n");
        return;
    }
    c_.nv.Sys_Data.led_cal[m * static_cast<int>(kLedsPerChannel) + (digit - '0')].motor_pos = value;
    mark_sys_page();
    reply(port, "Motor position set\n");
    c_.chans.Positioner_OnOff = 0;
}

void Motors::motor_reset(Port port, char channel) {
    if (gated(port)) return;
    const int m = motor_of(channel);
    if (m < 0) {
        reply(port, "Unknown Motor\n");
        return;
    }
    // One homing at a time per positioner: a start-up homing runs to its end first.
    while (homing_[m]) c_.kit.Pause_ms(kPassMs);
    calibrate_motor(m);
    reply(port, "MOTOR reset\n");
}

void Motors::motor_max(Port port, char channel) {
    const int m = motor_of(channel);
    if (m < 0 || port == nullptr) return;
    char line[24];
    std::snprintf(line, sizeof line, "XPOSMAX:%c:%d\n", channel, Motor[m].max_pos);
    velk::stream_tx_puts(port, line);
}

void Motors::motor_report(Port port, char channel, std::uint8_t mode) {
    const int m = motor_of(channel);
    if (m < 0) return;
    MotorRecord& r = Motor[m];
    if (mode == 1) {
        r.report_pos = 1;
        report_motor(port, m);
        r.report_pos = 0;
    } else if (mode == 0 || mode == 2) {
        r.report_pos = mode;
    }
}

void Motors::report_motors(Port port) {
    if (port == nullptr) return;
    const LedCal* cal = c_.nv.Sys_Data.led_cal;
    for (int r = 0; r < static_cast<int>(kLedChannels * kLedsPerChannel); ++r) {
        char line[24];
        std::snprintf(line, sizeof line, "XPOS:%c%d:%d\n", idx_to_chan(r / 4), r % 4,
                      cal[r].motor_pos);
        velk::stream_tx_puts(port, line);
    }
}

void Motors::motor_clock(Port, std::uint16_t n) {
    if (n >= kClockMin && n <= kClockMax) c_.tim4.set_period(n);
}

// Parking asks for a position beyond every homed range (and beyond the
// start-up limit), so no positioner moves: an LED that left the light path
// while the channel model still names it, or a lit channel on the vane, would
// be worse than no park. The replies and the wait stay for the hosts that
// expect them; the ignored requests still end in the arrival actions.
void Motors::park(Port port) {
    reply(port, "Parking heads; please wait.\n");
    for (int m = 0; m < kMotors; ++m) set_motor(m, kParkTarget, kSlow);
    c_.kit.Pause_ms(kParkWaitMs);
    reply(port, "Heads parked.\n");
}

} // namespace QV_CONTROLLER_NS
