// Moves, seeking the vane, and homing a positioner.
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

constexpr std::uint16_t kSeekFar = 20000;       // past either end of any travel
constexpr std::uint16_t kVaneBackwards = 65036; // 500 steps behind 0: never reached
constexpr std::int16_t kVaneBackLen = -500;
constexpr std::uint16_t kNudge = 30;
constexpr std::uint16_t kRestPosMax = 3000; // stored rest positions above this are unknown
constexpr std::uint16_t kRestPosGuess = 1000;
constexpr std::uint16_t kFrontOfVane = 2500; // rest positions above this lie in front of the vane
constexpr std::uint16_t kMotorPosMax = 2999; // stored LED positions above this are not set
constexpr std::uint16_t kSettleMs = 100;

} // namespace

// ------------------------------------------------------ moves and homing

void Motors::set_motor(int chan, std::uint16_t target, std::uint16_t speed) {
    if (chan < 0 || chan >= kMotors) return;
    MotorRecord& r = Motor[chan];
    r.hold = kHoldPasses; // even an ignored request ends in the arrival actions
    if (target > r.max_pos) return;
    if (target != r.goal) {
        r.speed = speed;
    } else if (r.report_pos != 0) {
        report_motor(pod(), chan);
        r.report_pos = 0;
    }
    r.target = target;
}

void Motors::step_motor(int chan, char direction) {
    if (chan < 0 || chan >= kMotors) return;
    MotorRecord& r = Motor[chan];
    if (direction == '+' && r.target < r.max_pos)
        r.target = static_cast<std::uint16_t>(r.target + 1);
    if (direction == '-' && r.target > 0) r.target = static_cast<std::uint16_t>(r.target - 1);
}

void Motors::motor_stop(int chan) {
    if (chan < 0 || chan >= kMotors) return;
    MotorRecord& r = Motor[chan];
    if (r.ramp_max != kSlow) return;
    change_records([&] {
        r.target = r.goal = r.pos;
        // At rest as if the move had ended on this step, so that a wait for
        // the stop ends and the next move starts from standstill.
        r.ramp = 0;
        r.delay = 0;
    });
}

void Motors::motor_goto(int m, std::uint16_t position, std::int16_t speed) {
    MotorRecord& r = Motor[m];
    change_records([&] {
        if (position == r.pos) return;
        r.hold = kHoldPasses;
        r.ramp_max = speed;
        r.move_len = static_cast<std::int16_t>(static_cast<std::uint16_t>(position - r.pos));
        r.goal = position;
        // A plain move: the hit of the last seek must not end its wait.
        r.seek_hit = 0;
    });
    await_motor_stop(m);
    c_.kit.Pause_ms(kSettleMs);
}

void Motors::await_motor_stop(int m) {
    const MotorRecord& r = Motor[m];
    do c_.kit.Pause_ms(kPassMs);
    while (r.seek_hit == 0 && r.ramp != 0);
}

void Motors::seek(int m, std::int16_t move_len, std::uint16_t goal, std::uint8_t mode,
                  bool from_far_end) {
    MotorRecord& r = Motor[m];
    change_records([&] {
        if (from_far_end) r.pos = kSeekFar;
        r.ramp_max = kSlow;
        r.move_len = move_len;
        r.target = r.goal = goal;
        r.seek_mode = mode;
    });
    await_motor_stop(m);
    c_.kit.Pause_ms(kSettleMs);
}

void Motors::nudge(int m, std::uint16_t n) {
    MotorRecord& r = Motor[m];
    change_records([&] {
        r.pos = 0;
        r.ramp_max = kSlow;
        r.move_len = static_cast<std::int16_t>(n);
        r.target = r.goal = n;
        r.seek_mode = 0;
        r.seek_hit = 0;
    });
    do c_.kit.Pause_ms(kPassMs);
    while (r.pos != r.goal);
    c_.kit.Pause_ms(kSettleMs);
}

void Motors::calibrate_motor(int chan) {
    if (chan < 0 || chan >= kMotors) return;
    MotorRecord& r = Motor[chan];
    homing_[chan] = true;
    c_.kit.syslog("Calibrate motor\n");

    // Which side of the vane the carriage is on is known only from where it
    // last came to rest.
    std::uint16_t rest = c_.nv.Usr_Data.rest_pos[chan];
    if (rest > kRestPosMax) rest = kRestPosGuess;
    change_records([&] { r.pos = rest; });

    // Onto the vane.
    if (!sensor_set(chan)) {
        if (r.pos <= kFrontOfVane) {
            seek(chan, static_cast<std::int16_t>(kSeekFar), kSeekFar, 1, false);
            nudge(chan, kNudge);
        } else {
            seek(chan, kVaneBackLen, kVaneBackwards, 1, false);
        }
    }
    if (!sensor_set(chan)) {
        seek(chan, static_cast<std::int16_t>(kSeekFar), kSeekFar, 1, false);
        nudge(chan, kNudge);
    }
    // The vane's back edge is the reference, its front edge the limit.
    seek(chan, static_cast<std::int16_t>(-static_cast<int>(kSeekFar)), 0, 2, true);
    nudge(chan, kNudge);
    change_records([&] { r.pos = r.target = r.goal = kReferencePos; });
    seek(chan, static_cast<std::int16_t>(kSeekFar), kSeekFar, 2, false);
    r.max_pos = static_cast<std::uint16_t>(r.pos + kTravelBeyondVane);
    r.seek_mode = 0;
    // The seek left its far target behind; until an LED is loaded the
    // positioner stays where homing put it.
    r.target = r.pos;
    r.calibrated = 1;
    c_.kit.syslog(" ... calibrated\n");

    // The LED in the light path, with the default positions on a unit whose
    // positions were never set.
    const int first = chan * static_cast<int>(kLedsPerChannel);
    int record = c_.nv.Usr_Data.led_of_chan[chan];
    if (record < first || record >= first + static_cast<int>(kLedsPerChannel)) record = first;
    LedCal* cal = c_.nv.Sys_Data.led_cal;
    if (cal[record].motor_pos > kMotorPosMax) {
        for (int i = first; i < first + static_cast<int>(kLedsPerChannel); ++i)
            cal[i].motor_pos = const_potor_pos[i];
        mark_sys_page();
    }
    motor_goto(chan, cal[record].motor_pos, kApproach);

    // As if the pod had asked for it: the module learns the LED and the pod
    // hears the LAM line when it is in place.
    char label[kLabelLength + 1]{};
    for (std::size_t i = 0; i < kLabelLength; ++i) label[i] = c_.nv.Usr_Data.led[record].label[i];
    homing_[chan] = false;
    c_.settings.load_LED(pod(), label);
}

} // namespace QV_CONTROLLER_NS
