// The LED head of one module channel and the module board's analogue side:
// the current regulator behind the LED DAC, four LED positions with their
// forward voltages, the LED supply trimmed by the digital potentiometer, the
// sink voltage the module measures, and three thermistors on a first-order
// thermal model. Time enters only through the thermal model, which is solved
// exactly for the piecewise-constant power between changes, so the head
// costs no events at all.
//
// The constants (LedHeadConstants) are chosen so that the module's control
// loops have something real to do:
// - Current: none at or below `conduction_code` (290), then `mA_per_code`
//   (12.5 mA, the 80 codes per ampere that the module's tables assume) per
//   code above it. The offset search steps from code 201 and stops at the
//   first code that conducts (291), so the offset lands at 289, inside its
//   201..600 range and just below the default table offset of 300.
// - Sink voltage, in mV (one sink-voltage unit of the module): with a
//   position selected and no current, the sink sits at the supply; with
//   current I it is supply - (knee + `ohms` x I). The knees are 3.0, 3.2,
//   2.9 and 3.4 V for positions 0 to 3 and `ohms` is 0.1. A sink that would
//   need more than the supply saturates at 0 V and the current falls to what
//   the supply allows. No position selected: no path, 0 V.
// - Supply: `supply_base_mV` (2.0 V) + `supply_mV_per_step` (20 mV) x wiper,
//   wiper 0..255, power-on wiper 128 (4.56 V). One wiper step (20 mV) and the
//   regulation's upward step of ten (200 mV) are both no wider than the
//   800..1000 mV window, so the regulation settles from either side; from a
//   fresh start at about 2.35 A it takes under a second.
// - Temperatures (degC) from ambient 25: each sensor approaches ambient +
//   P x R with time constant tau. LED head: P = LED power, R = 2.0 K/W
//   (1.0 with the fan), tau 20 s. Heat sink: P = LED + sink power,
//   R = 1.2 K/W (0.5), tau 60 s. Power supply: P = 0.5 W + 15 % of the
//   delivered power, R = 6 K/W (3), tau 90 s. At about 2.35 A the LED head
//   passes 30 degC after about seven seconds and then asks for the fan;
//   with the fan it settles at about 33 degC and keeps asking.
// - Thermistors: 10 kOhm NTC (beta 3428 K at 25 degC) against 10 kOhm, full
//   scale 32767: reading = 32767 x R / (R + 10000).
// An injected temperature replaces the model's for its sensor until it is
// given back.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "sim/event_queue.hpp"

namespace sim {

struct ThermalPath {
    double kelvin_per_watt;     // fan off
    double kelvin_per_watt_fan; // fan running
    double time_constant_s;
};

struct LedHeadConstants {
    std::uint16_t conduction_code = 290;
    double mA_per_code = 12.5;
    std::array<double, 4> knee_mV = {3000.0, 3200.0, 2900.0, 3400.0};
    double ohms = 0.1;
    double supply_base_mV = 2000.0;
    double supply_mV_per_step = 20.0;
    std::uint8_t power_on_wiper = 128;
    double ambient_C = 25.0;
    ThermalPath psu{6.0, 3.0, 90.0};
    ThermalPath sink{1.2, 0.5, 60.0};
    ThermalPath led{2.0, 1.0, 20.0};
    double psu_idle_W = 0.5;
    double psu_loss_fraction = 0.15;
};

class LedHead {
  public:
    enum Sensor : int { kPsu = 0, kSink = 1, kLed = 2 };
    static constexpr int kSensors = 3;

    explicit LedHead(EventQueue& clock, LedHeadConstants constants = {});

    // ---- what the module board drives ----
    void set_dac_code(std::uint16_t code);
    void set_drive(bool enabled);
    // Bit p set: position p selected (its select line low).
    void set_selection(std::uint8_t mask);
    void set_wiper(std::uint8_t wiper);
    // The controller's fan, which cools the head while it runs.
    void set_fan(bool running);
    // Replaces the model's temperature of a sensor; nullopt gives it back.
    void set_override(Sensor s, std::optional<double> celsius);

    // ---- what the module measures ----
    double current_mA() const { return current_mA_; }
    double supply_mV() const;
    double sink_mV() const { return sink_mV_; }
    // The sigma-delta reading of the sink voltage (900 units per 4095 counts).
    std::int16_t sink_reading() const { return sink_counts_; }
    double temperature_C(Sensor s);
    std::int16_t thermistor_reading(Sensor s);
    static std::int16_t thermistor_reading_for(double celsius);
    // The thermistor's divider at a temperature: R / (R + 10 kOhm), 0 to 1.
    static double thermistor_divider(double celsius);

    const LedHeadConstants& constants() const { return k_; }
    std::uint8_t wiper() const { return wiper_; }
    bool fan() const { return fan_; }

  private:
    void advance();
    template <class T>
    void change(T& input, T value);
    void solve_electrics();
    void solve_circuit();
    double target_C(Sensor s) const;
    const ThermalPath& path(Sensor s) const;

    EventQueue& clock_;
    LedHeadConstants k_;
    std::uint16_t dac_code_ = 0;
    bool drive_ = false;
    std::uint8_t selection_ = 0;
    std::uint8_t wiper_;
    bool fan_ = false;
    double current_mA_ = 0.0;
    double sink_mV_ = 0.0;
    double led_W_ = 0.0;
    double sink_W_ = 0.0;
    std::int16_t sink_counts_ = 0;
    std::array<double, kSensors> target_{}; // where each sensor is heading, for the inputs now
    std::array<double, kSensors> model_C_{};
    std::array<std::optional<double>, kSensors> override_C_{};
    Nanos solved_at_ = 0;
    struct Decay {
        Nanos step = 0;
        double factor = 1.0;
    };
    std::array<Decay, kSensors> decay_{};
    // Every temperature between low_C and high_C reads `reading`.
    struct Span {
        double low_C = 0.0;
        double high_C = 0.0;
        std::int16_t reading = 0;
    };
    std::array<Span, kSensors> span_{};
};

} // namespace sim
