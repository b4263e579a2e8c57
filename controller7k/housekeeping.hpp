// The Housekeeping task: start-up phase, supplies, fan, telemetry, periodic status.
#pragma once
#include <cstdint>

#include "port.hpp"
#include "velk/stream_io.hpp"

namespace controller7k {

// Housekeeping belongs to this controller alone and reaches its whole image.
class Controller7k;

class Housekeeping {
  public:
    explicit Housekeeping(Controller7k& c) : c_(c) {}

    // Passes of the loop the fan runs on after the last demand (10 s).
    static constexpr std::uint8_t kFanRunOn = 100;
    static constexpr std::uint16_t kPassMs = 100;
    static constexpr std::uint16_t kTelemetryGapMs = 20;

    void Init_Analogue();
    void start_Housekeeping_task();
    static void Housekeeping_task_code(void* self);

    // Switched supplies; each records its state in its flag.
    void enable_Pod_power();
    void disable_Pod_power();
    void enable_TTL_power();
    void disable_TTL_power();
    void enable_USB_FS_power();
    void disable_USB_FS_power();

    // Lets the four channel modules out of reset.
    void enable_Channel_CPUs();

    // What the fan command does: run the fan for at least the run-on time.
    void request_fan();
    // The analogue low-pass filter, on the Ticker's 10 ms beat.
    void filter_analogue();

    // The steps of one pass of the periodic loop.
    void manage_Fan();
    void check_IO_faults();
    void send_Temp(char kind, char selector);
    void send_Volts(char letter);
    // One pass of the periodic loop, run after its pause (exposed for tests).
    void pass();

    std::uint8_t Pod_Power = 0;
    std::uint8_t TTL_Power = 0;
    std::uint8_t USB_FS_Power = 0;
    std::uint8_t fan_timer = 0; // passes left to run, 0 = off
    std::uint8_t hkp_tick = 0;  // one count per pass

    // ADC3 converts both controller temperatures continuously into the raw
    // pair; the filter keeps sixteen times their running mean.
    std::uint16_t ADC3_data_raw[2]{};
    std::uint16_t ADC3_data_LPF[2]{};

  private:
    void run();
    void start_up();
    void restore_supplies();
    void multicast_value(std::uint16_t candidates, char kind, char selector, std::uint16_t value);

    Controller7k& c_;
};

} // namespace controller7k
