// The four positioners: stepping engine, motor tasks, homing, positioner commands.
#pragma once
#include "controller7k/variant/controller_ns.hpp"
#include "tasks/task_slot.hpp"
#include <array>
#include <cstddef>
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "port.hpp"
#include "variant.hpp"
#include "velk/stream_io.hpp"

namespace QV_CONTROLLER_NS {

class TaskKit;
class Ports;
class Channels;
class Reports;
class Settings;
class NvStore;

// One positioner. Written by the stepping engine (IRQ_Lower task), its motor
// task and the command operations, each field with single stores.
struct MotorRecord {
    std::uint16_t max_pos;  // highest allowed target; set by homing
    std::uint16_t goal;     // where the stepping engine is driving to
    std::uint16_t pos;      // current position in steps
    std::uint16_t target;   // what the operations asked for; the motor task makes it a move
    std::int16_t move_len;  // goal - pos at the start of the move; its sign is the direction
    std::int16_t ramp;      // speed ramp counter, positive forwards, negative backwards
    std::int16_t ramp_max;  // ramp limit of the current move
    std::uint16_t speed;    // ramp limit of the next move
    std::uint8_t delay;     // timer interrupts left before the next step
    std::uint8_t seek_mode; // 0 none, 1 stop ramping on the vane, 2 stop the move off the vane
    std::uint8_t seek_hit;  // the seek condition was met on the last step
    std::uint8_t calibrated;
    std::uint8_t report_pos; // to the pod: 0 off, 1 once, 2 during moves
    std::uint8_t hold;       // motor-task passes until the driver is released
};

namespace detail {
template <std::size_t N>
constexpr std::array<std::uint8_t, N> step_delays() {
    std::array<std::uint8_t, N> t{};
    for (std::size_t i = 0; i < N; ++i) t[i] = static_cast<std::uint8_t>(31 - i);
    return t;
}
} // namespace detail

class Motors {
  public:
    // What this component reaches of the image.
    struct Context {
        TaskKit& kit;
        board::Ctl& ctl;
        board::Gpio& gpio;
        board::Timer& tim4;
        Ports& ports;
        Channels& chans;
        Reports& reports;
        Settings& settings;
        NvStore& nv;
        TaskSlot* slots; // one per positioner
        board::CTL_EVENT_SET_t& irq_events;
    };
    explicit Motors(const Context& c) : c_(c) {
        for (int m = 0; m < kMotors; ++m) task_param_[m] = {this, static_cast<std::uint8_t>(m)};
    }
    Motors(const Motors&) = delete;
    Motors& operator=(const Motors&) = delete;

    static constexpr int kMotors = Variant::kPositioners;
    // A motor task's pass while it waits on its positioner.
    static constexpr std::uint16_t kPassMs = 20;

    // Ramp limits.
    static constexpr std::int16_t kFast = 125;
    static constexpr std::int16_t kApproach = 60;
    static constexpr std::int16_t kSlow = 28;

    static constexpr std::uint16_t kStartMaxPos = 5000;
    // Homing puts the vane's back edge plus the nudge here; the forward limit
    // lies this far beyond the vane's front edge.
    static constexpr std::uint16_t kReferencePos = 250;
    static constexpr std::uint16_t kTravelBeyondVane = 750;
    static constexpr std::uint8_t kHoldPasses = 5; // about 100 ms of 20 ms passes

    // Stepper clock: TIM4 on the 60 MHz timer clock of APB1 at the 120 MHz
    // core clock, prescaled to 10 MHz, 400 counts: an interrupt every 40 us.
    static constexpr std::uint32_t kCoreClockHz = 120'000'000;
    static constexpr std::uint32_t kTim4InputHz = kCoreClockHz / 2;
    static constexpr std::uint16_t kTim4Prescaler = kCoreClockHz / 20'000'000 - 1;
    static constexpr std::uint16_t kTim4Period = 400;
    static constexpr std::uint16_t kClockMin = 99;
    static constexpr std::uint16_t kClockMax = 10000;

    // Step delays in timer interrupts, slowest first: entry i is 31 - i.
    static constexpr std::size_t kAccelerationSteps = 24;
    static constexpr std::array<std::uint8_t, kAccelerationSteps> acceleration =
        detail::step_delays<kAccelerationSteps>();
    static_assert(sizeof acceleration == 24 && acceleration[0] == 31 && acceleration[23] == 8);

    // Default LED positions of LED records 0 to 19.
    static constexpr std::uint16_t const_potor_pos[20] = {1760, 1440, 1090, 760,  1700, 1360, 1010,
                                                          660,  2180, 860,  510,  110,  1710, 1360,
                                                          1010, 660,  1500, 1500, 1500, 1500};

    MotorRecord Motor[kMotors]{};
    std::uint8_t motor_power_wanted = 0;  // one bit per motor whose driver is wanted on
    std::uint8_t prev_OnOff_chan_idx = 0; // last channel switched on by manual positioning

    // ---- start-up and tasks
    void Init_Motors();
    void start_Motor_tasks();
    static void Motor_task_code(void* param);
    // The stepper clock's interrupt: wakes the IRQ_Lower task.
    static void TIM4_IRQHandler(void* self);

    // ---- the stepping engine, run by the IRQ_Lower task on each timer interrupt
    void low_handle_motors();

    // ---- internal operations (channel = motor index 0 to 3)
    void set_motor(int chan, std::uint16_t target, std::uint16_t speed);
    void step_motor(int chan, char direction);
    void motor_stop(int chan);
    void motor_goto(int motor, std::uint16_t position, std::int16_t speed);
    void await_motor_stop(int motor);
    void calibrate_motor(int chan);
    void run_motor_timer(int motor);
    void report_motor(Port port, int motor);
    void report_loaded_LED(int chan);
    void set_on_off_global(int chan);

    // ---- operations of the host commands (channel and position as letters)
    void motor_move(Port port, char channel, std::uint8_t code, std::uint16_t value);
    void motor_set(Port port, char channel, char digit);
    void motor_set_val(Port port, char channel, char digit, std::uint16_t value);
    void motor_reset(Port port, char channel);
    void motor_max(Port port, char channel);
    void motor_report(Port port, char channel, std::uint8_t mode);
    void report_motors(Port port);
    void motor_clock(Port port, std::uint16_t n);
    void park(Port port);

  private:
    struct TaskParam {
        Motors* self;
        std::uint8_t motor;
    };

    void task_loop(int motor);
    // The engine's work for `interrupts` consecutive stepper clock updates
    // of one motor. Returns true when its last update stepped a seeking motor.
    bool run_interrupts(int m, std::uint32_t interrupts);
    void step(int m);
    // The clock's updates since the engine last looked.
    std::uint32_t take_elapsed_updates();
    void plan_next_interrupt(bool seek_stepped);
    void interrupt_at_update(std::uint32_t count);
    // Changes made from outside the engine: interrupts masked, the engine's
    // work brought up to the present first, and the engine sees the next
    // update afterwards.
    template <class Change>
    void change_records(Change&& change) {
        const int enabled = c_.ctl.ctl_global_interrupts_set(0);
        run_elapsed_updates();
        change();
        interrupt_at_update(updates_done_ + 1);
        c_.ctl.ctl_global_interrupts_set(enabled);
    }
    void run_elapsed_updates();

    void seek(int m, std::int16_t move_len, std::uint16_t goal, std::uint8_t mode,
              bool from_far_end);
    void nudge(int m, std::uint16_t n);
    bool sensor_set(int m);
    void driver_on(int m);
    void driver_off(int m);
    void mark_sys_page();
    bool gated(Port port);
    static int motor_of(char channel);
    Port pod();

    Context c_;
    TaskParam task_param_[kMotors];
    std::uint32_t updates_done_ = 0; // the clock's count the engine has worked up to
    // Set while a homing runs. A homing run by another task (motor_reset)
    // owns the motor: its own task leaves the records alone until it is done.
    bool homing_[kMotors]{};
};

} // namespace QV_CONTROLLER_NS
