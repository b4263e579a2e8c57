// The positioners' start-up and motor tasks: homing each positioner and
// starting its moves, and what happens when one comes to rest. The stepping
// engine, the moves and homing, and the commands are in motor_engine.cpp,
// motor_homing.cpp and motor_commands.cpp.
#include "positioners/motors.hpp"
#include "controller7k/variant/controller_ns.hpp"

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

constexpr const char* kTaskNames[Motors::kMotors] = {"Motor_task_A", "Motor_task_B", "Motor_task_C",
                                                     "Motor_task_D"};
constexpr const char* kTaskLogs[Motors::kMotors] = {"Start Motor task A\n", "Start Motor task B\n",
                                                    "Start Motor task C\n", "Start Motor task D\n"};

// The members are sorted by size, half-words before bytes, so no gaps arise: 8 x 2 + 6 = 22. A new
// field has to keep that grouping, and this figure has to change with it.
static_assert(sizeof(MotorRecord) == 22,
              "a motor record is eight half-words and six bytes, unpadded");
static_assert(Motors::kTim4Prescaler == 5);
// Six input clocks per count times 400 counts is 2400 clocks, and at 60 MHz that lasts 40 us.
static_assert(std::uint64_t{Motors::kTim4Prescaler + 1u} * Motors::kTim4Period * 1'000'000 /
                      Motors::kTim4InputHz ==
                  40,
              "the stepper clock interrupts every 40 us");
// calibrate_motor indexes the default positions by LED record number, so each record needs an
// entry.
static_assert(sizeof Motors::const_potor_pos / sizeof Motors::const_potor_pos[0] == kLedRecords);

} // namespace

// Only posts the event: the stepping itself runs in low_handle_motors on the task that waits for
// it, which keeps the interrupt short. `self` is the pointer handed to attach_irq in Init_Motors.
void Motors::TIM4_IRQHandler(void* self) {
    const Context& c = static_cast<Motors*>(self)->c_;
    c.ctl.ctl_enter_isr();
    c.ctl.ctl_events_set_clear(&c.irq_events, Variant::kMotorTimerEvent, 0);
    c.ctl.ctl_exit_isr();
}

// ------------------------------------------------------------ start-up

void Motors::Init_Motors() {
    c_.kit.syslog("Init Motors\n");
    // With goal, pos and target equal, neither the engine nor task_loop sees a move to make.
    // kStartMaxPos is provisional; homing replaces it with the measured limit.
    for (MotorRecord& r : Motor) {
        r.max_pos = kStartMaxPos;
        r.goal = r.pos = r.target = 0;
        r.move_len = r.ramp = r.ramp_max = 0;
        r.delay = 0;
    }
    board::Timer& tim = c_.tim4;
    tim.attach_irq(&Motors::TIM4_IRQHandler, this);
    // The count starts at 0 with no interrupt asked for: nothing moves until
    // a motor task starts a move.
    tim.start(kTim4InputHz, kTim4Prescaler, kTim4Period);
    // Has to agree with the fresh count, or the first pass would work through updates that never
    // happened.
    updates_done_ = 0;
}

// The parameters are members of this object, not locals, because the tasks go on using them after
// this call returns.
void Motors::start_Motor_tasks() {
    for (int m = 0; m < kMotors; ++m)
        c_.kit.start_task(c_.slots[m], 30, &Motors::Motor_task_code, &task_param_[m], kTaskNames[m],
                          kTaskLogs[m]);
}

void Motors::Motor_task_code(void* param) {
    auto* p = static_cast<TaskParam*>(param);
    p->self->task_loop(p->motor);
}

// ------------------------------------------------------------ motor tasks

void Motors::task_loop(int m) {
    MotorRecord& r = Motor[m];
    // The pause sits in the loop's own step so that each `continue` below still gives up the
    // processor for a pass.
    for (;; c_.kit.Pause_ms(kPassMs)) {
        if (homing_[m]) continue; // motor_reset is homing it from another task
        run_motor_timer(m);
        // Homing blocks this task until it is done, so the hold count is not run down here
        // meanwhile and the driver stays powered between its moves.
        if (!r.calibrated) {
            calibrate_motor(m);
            continue;
        }
        // Either a move is under way or nothing new is asked for. A target set during a move
        // waits: at pos 100 with goal 400 and a new target of 200, the motor first reaches 400 and
        // then turns back.
        if (r.pos != r.goal || r.pos == r.target) {
            report_motor(pod(), m);
            continue;
        }
        // The engine must see the new goal together with its direction and ramp limit, so all are
        // changed under one mask. The difference is taken modulo 65536 and read as signed: from
        // 400 to 200 it is 65336, which becomes -200.
        change_records([&] {
            driver_on(m);
            r.hold = kHoldPasses;
            r.ramp_max = static_cast<std::int16_t>(r.speed);
            r.move_len = static_cast<std::int16_t>(static_cast<std::uint16_t>(r.target - r.pos));
            r.goal = r.target;
        });
        report_motor(pod(), m);
    }
}

// The engine sets hold back to kHoldPasses while it moves the motor, so the count only runs out
// after the last step. The arrival actions run once, on the pass that takes it from 1 to 0.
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
    // The next homing after a restart picks its first search direction from this value. The
    // pointers passed below are the first and the last byte of the half-word.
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
    // Rebuilds LAM_string for this channel, so it has to come before the loop that sends that
    // string to the waiting ports. A waiting bit is cleared even if its port is absent, so no
    // request lingers.
    c_.reports.report_chan(nullptr, chan);
    std::uint16_t& waiting = c_.settings.report_load[chan];
    for (std::uint16_t bit : {kPod, kCdcA, kCdcB, kV24}) {
        if ((waiting & bit) == 0) continue;
        if (Port port = c_.ports.port_of_bit(bit))
            velk::stream_tx_puts(port, c_.reports.LAM_string[chan]);
        waiting = static_cast<std::uint16_t>(waiting & ~bit);
    }
}

void Motors::set_on_off_global(int chan) {
    if (chan < 0 || chan >= kMotors) return;
    Channels& ch = c_.chans;
    constexpr auto kOnFlags = static_cast<std::uint8_t>(Channels::kOn | Channels::kCoolDemand);
    // With manual positioning the channel that arrives takes over as the lit one. Otherwise it
    // lights only if its LED is selected and the global switch is on. Switching off clears kOn
    // alone and leaves kCoolDemand set.
    if (ch.Positioner_OnOff == 1) {
        const int prev = prev_OnOff_chan_idx;
        // The pod hears the earlier channel go off even when something else
        // switched it off meanwhile: its display may still show it lit.
        if (prev != chan && prev < kMotors) {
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

// Leaves report_pos as it is, so task_loop can call this on each pass of a move; set_motor and
// run_motor_timer clear it.
void Motors::report_motor(Port port, int m) {
    if (port == nullptr || m < 0 || m >= kMotors || Motor[m].report_pos == 0) return;
    char line[24];
    std::snprintf(line, sizeof line, "XPOS:%c:%d\n", idx_to_chan(m), Motor[m].pos);
    velk::stream_tx_puts(port, line);
}

} // namespace QV_CONTROLLER_NS
