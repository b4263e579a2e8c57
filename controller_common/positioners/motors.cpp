// The four positioners: the stepping engine that the stepper clock drives,
// the motor tasks that home the positioners and start their moves, the
// actions when a positioner comes to rest, and the positioner commands.
//
// The stepper clock interrupts every 40 us, yet most interrupts only count a
// step delay down and an idle controller has nothing to do at all. The
// engine therefore tells the timer which coming interrupts it does not need
// delivered and, when one is delivered, does the work of those it withheld
// as well: every step still falls on the interrupt it would fall on if all
// were delivered, and an idle controller costs no interrupts. On a chip the
// timer withholds nothing and the same code does one interrupt's work each
// time.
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

// Only raises the event, between the calls that tell the kernel an interrupt is being served. The
// stepping itself is left to the IRQ_Lower task.
void Motors::TIM4_IRQHandler(void* self) {
    const Context& c = static_cast<Motors*>(self)->c_;
    c.ctl.ctl_enter_isr();
    c.ctl.ctl_events_set_clear(&c.irq_events, variant::kMotorTimerEvent, 0);
    c.ctl.ctl_exit_isr();
}

namespace {

constexpr std::uint16_t kSeekFar = 20000;       // past either end of any travel
constexpr std::uint16_t kVaneBackwards = 65036; // 500 steps behind 0: never reached
constexpr std::int16_t kVaneBackLen = -500;
constexpr std::uint16_t kNudge = 30;
constexpr std::uint16_t kRestPosMax = 3000; // stored rest positions above this are unknown
constexpr std::uint16_t kRestPosGuess = 1000;
constexpr std::uint16_t kFrontOfVane = 2500; // rest positions above this lie in front of the vane
constexpr std::uint16_t kMotorPosMax = 2999; // stored LED positions above this are not set
constexpr std::uint16_t kPassMs = 20;
constexpr std::uint16_t kSettleMs = 100;
constexpr std::uint16_t kParkWaitMs = 3000;

constexpr const char* kTaskNames[Motors::kMotors] = {"Motor_task_A", "Motor_task_B", "Motor_task_C",
                                                     "Motor_task_D"};
constexpr const char* kTaskLogs[Motors::kMotors] = {"Start Motor task A\n", "Start Motor task B\n",
                                                    "Start Motor task C\n", "Start Motor task D\n"};

static_assert(sizeof(MotorRecord) == 22,
              "a motor record is eight half-words and six bytes, unpadded");
static_assert(Motors::kTim4Prescaler == 5);
// The worked figure is 6 x 400 x 1,000,000 / 60,000,000 = 40. Changing the prescaler, period or
// input clock alone stops the build here, because step delays are counted in these interrupts.
static_assert(std::uint64_t{Motors::kTim4Prescaler + 1u} * Motors::kTim4Period * 1'000'000 /
                      Motors::kTim4InputHz ==
                  40,
              "the stepper clock interrupts every 40 us");
static_assert(sizeof Motors::const_potor_pos / sizeof Motors::const_potor_pos[0] == kLedRecords);

void reply(Port port, const char* text) {
    if (port != nullptr) velk::stream_tx_puts(port, text);
}

} // namespace

// ------------------------------------------------------------ start-up

void Motors::Init_Motors() {
    c_.kit.syslog("Init Motors\n");
    for (MotorRecord& r : Motor) {
        // A provisional limit until homing measures the real one. The calibrated flag is not
        // touched here; it starts at zero, which sends each motor task into homing first.
        r.max_pos = kStartMaxPos;
        r.goal = r.pos = r.target = 0;
        r.move_len = r.ramp = r.ramp_max = 0;
        r.delay = 0;
    }
    board::Timer& tim = c_.tim4;
    tim.attach_irq(&Motors::TIM4_IRQHandler, this);
    tim.start(kTim4InputHz, kTim4Prescaler, kTim4Period);
    // Nothing moves until a motor task starts a move, which kicks the clock.
    tim.suspend_until_kick();
}

// Each task gets a pointer into task_param_, which lives as long as the Motors object. The address
// of a loop variable would be dead by the time the task ran.
void Motors::start_Motor_tasks() {
    for (int m = 0; m < kMotors; ++m)
        c_.kit.start_task(c_.slots[m], 30, &Motors::Motor_task_code, &task_param_[m], kTaskNames[m],
                          kTaskLogs[m]);
}

void Motors::Motor_task_code(void* param) {
    auto* p = static_cast<TaskParam*>(param);
    p->self->task_loop(p->motor);
}

// ------------------------------------------------------- stepping engine

void Motors::low_handle_motors() {
    const std::uint32_t interrupts = c_.tim4.take_withheld() + 1;
    bool seek_stepped = false;
    for (int m = 0; m < kMotors; ++m)
        if (run_interrupts(m, interrupts)) seek_stepped = true;
    plan_next_interrupt(seek_stepped);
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
    board::Timer& tim = c_.tim4;
    if (!moving) {
        tim.suspend_until_kick();
    } else {
        tim.skip(seek_stepped ? 0 : nearest);
    }
}

void Motors::apply_withheld() {
    const std::uint32_t n = c_.tim4.take_withheld();
    if (n == 0) return;
    for (int m = 0; m < kMotors; ++m) run_interrupts(m, n);
}

template <class Change>
void Motors::change_records(Change&& change) {
    const int enabled = c_.ctl.ctl_global_interrupts_set(0);
    apply_withheld();
    change();
    c_.tim4.kick();
    c_.ctl.ctl_global_interrupts_set(enabled);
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

// ------------------------------------------------------------ motor tasks

void Motors::task_loop(int m) {
    MotorRecord& r = Motor[m];
    // The pause sits in the loop's step, so each continue below still waits 20 ms before the next
    // pass.
    for (;; c_.kit.Pause_ms(kPassMs)) {
        if (homing_[m]) continue; // motor_reset is homing it from another task
        run_motor_timer(m);
        if (!r.calibrated) {
            calibrate_motor(m);
            continue;
        }
        // Either a move is under way or nothing new is asked. A target changed during a move waits
        // here until pos reaches the old goal: with pos 300, goal 500 and target 100, the motor
        // first finishes at 500.
        if (r.pos != r.goal || r.pos == r.target) {
            report_motor(pod(), m);
            continue;
        }
        // The fields change together with interrupts masked, so the stepping engine cannot pair a
        // new goal with the old length or ramp limit. The kick afterwards restarts the suspended
        // clock.
        change_records([&] {
            driver_on(m);
            r.hold = kHoldPasses;
            r.ramp_max = static_cast<std::int16_t>(r.speed);
            // The sign carries the direction: from pos 1000 to target 400 this gives -600.
            r.move_len = static_cast<std::int16_t>(static_cast<std::uint16_t>(r.target - r.pos));
            r.goal = r.target;
        });
        report_motor(pod(), m);
    }
}

// Acts only on the pass where hold goes from 1 to 0. A hold of zero means the work below is
// already done, so it is not repeated on later passes.
void Motors::run_motor_timer(int m) {
    MotorRecord& r = Motor[m];
    if (r.hold == 0) return;
    r.hold = static_cast<std::uint8_t>(r.hold - 1);
    if (r.hold != 0) return;
    // At rest for about 100 ms.
    driver_off(m);
    report_loaded_LED(m);
    set_on_off_global(m);
    r.report_pos = 0;
    UsrData& u = c_.nv.Usr_Data;
    u.rest_pos[m] = r.pos;
    c_.nv.set_spi_range_TX(&u.rest_pos[m],
                           reinterpret_cast<const std::uint8_t*>(&u.rest_pos[m]) + 1);
}

void Motors::report_loaded_LED(int chan) {
    if (chan < 0 || chan >= kMotors) return;
    const char letter = idx_to_chan(chan);
    if (const LedRecord* led = c_.chans.chan_led(chan))
        c_.chans.set_Analogue_Control(nullptr, letter,
                                      (led->led_flags & led_flag::analogue) ? 1 : 0);
    // Must come before the loop, since it rebuilds the LAM_string that the loop sends to the ports
    // install_LED noted in report_load.
    c_.reports.report_chan(nullptr, chan);
    std::uint16_t& waiting = c_.settings.report_load[chan];
    for (std::uint16_t bit : {kPod, kCdcA, kCdcB, kV24}) {
        if ((waiting & bit) == 0) continue;
        if (Port port = c_.ports.port_of_bit(bit))
            velk::stream_tx_puts(port, c_.reports.LAM_string[chan]);
        // Cleared even when the port was not found, so an old request is not answered again after
        // a later load.
        waiting = static_cast<std::uint16_t>(waiting & ~bit);
    }
}

void Motors::set_on_off_global(int chan) {
    if (chan < 0 || chan >= kMotors) return;
    Channels& ch = c_.chans;
    constexpr auto kOnFlags = static_cast<std::uint8_t>(Channels::kOn | Channels::kCoolDemand);
    if (ch.Positioner_OnOff == 1) {
        const int prev = prev_OnOff_chan_idx;
        if (prev != chan && prev < kMotors && ch.is_on(prev)) {
            ch.Channel_data[prev].flags &= static_cast<std::uint8_t>(~Channels::kOn);
            c_.reports.send_Chan_Status(pod(), prev);
        }
        prev_OnOff_chan_idx = static_cast<std::uint8_t>(chan);
        ch.Channel_data[chan].flags |= kOnFlags;
    } else {
        const LedRecord* led = ch.chan_led(chan);
        if (led != nullptr && (led->led_flags & led_flag::selected) && ch.Global_OnOff)
            ch.Channel_data[chan].flags |= kOnFlags;
        else
            ch.Channel_data[chan].flags &= static_cast<std::uint8_t>(~Channels::kOn);
    }
    c_.reports.send_Chan_Status(pod(), chan);
}

void Motors::report_motor(Port port, int m) {
    // A zero report_pos silences the line. This function never clears it; run_motor_timer does so
    // when the hold runs out.
    if (port == nullptr || m < 0 || m >= kMotors || Motor[m].report_pos == 0) return;
    char line[24];
    std::snprintf(line, sizeof line, "XPOS:%c:%d\n", idx_to_chan(m), Motor[m].pos);
    velk::stream_tx_puts(port, line);
}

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

// ------------------------------------------------------------ commands

bool Motors::gated(Port port) {
    if (c_.nv.extended_commands_allowed != 0) return false;
    c_.settings.no_extended_commands(port);
    return true;
}

int Motors::motor_of(char channel) {
    return variant::is_led_chan_letter(channel) ? variant::chan_index(channel) : -1;
}

Port Motors::pod() { return &c_.ports.usart3_io; }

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

// Parking takes every homed positioner to its reference position: inside
// every homed range, on the vane, and stored as the rest position when it
// arrives, so the next homing starts on the vane from the side it expects. At
// the fast ramp limit even a positioner at its forward limit arrives within
// the wait. A positioner that is not homed yet has no known position to park.
void Motors::park(Port port) {
    reply(port, "Parking heads; please wait.\n");
    for (int m = 0; m < kMotors; ++m)
        if (Motor[m].calibrated) set_motor(m, kParkPos, kParkSpeed);
    c_.kit.Pause_ms(kParkWaitMs);
    reply(port, "Heads parked.\n");
}

} // namespace QV_CONTROLLER_NS
