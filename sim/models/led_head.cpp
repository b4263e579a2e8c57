#include "sim/models/led_head.hpp"

#include <algorithm>
#include <cmath>

namespace sim {

LedHead::LedHead(EventQueue& clock, LedHeadConstants constants)
    : clock_(clock), k_(constants), wiper_(constants.power_on_wiper), solved_at_(clock.now()) {
    model_C_.fill(k_.ambient_C);
    solve_electrics();
}

// The board follows its pins on every change, mostly with the same values:
// the circuit is solved again only when an input really changed.
template <class T>
void LedHead::change(T& input, T value) {
    advance();
    if (input == value) return;
    input = value;
    solve_electrics();
}

void LedHead::set_dac_code(std::uint16_t code) { change(dac_code_, code); }
void LedHead::set_drive(bool enabled) { change(drive_, enabled); }
void LedHead::set_selection(std::uint8_t mask) {
    change(selection_, static_cast<std::uint8_t>(mask & 0x0F));
}
void LedHead::set_wiper(std::uint8_t wiper) { change(wiper_, wiper); }

void LedHead::set_fan(bool running) {
    advance();
    fan_ = running;
    for (int s = 0; s < kSensors; ++s)
        target_[static_cast<std::size_t>(s)] = target_C(static_cast<Sensor>(s));
}

void LedHead::set_override(Sensor s, std::optional<double> celsius) { override_C_[s] = celsius; }

double LedHead::supply_mV() const { return k_.supply_base_mV + k_.supply_mV_per_step * wiper_; }

void LedHead::solve_electrics() {
    solve_circuit();
    sink_counts_ =
        static_cast<std::int16_t>(std::clamp(std::ceil(sink_mV_ * 4095.0 / 900.0), 0.0, 32767.0));
    for (int s = 0; s < kSensors; ++s)
        target_[static_cast<std::size_t>(s)] = target_C(static_cast<Sensor>(s));
}

void LedHead::solve_circuit() {
    current_mA_ = 0.0;
    sink_mV_ = 0.0;
    led_W_ = sink_W_ = 0.0;
    if (selection_ == 0) return; // no LED connects the sink to the supply
    // Of several selected LEDs the one with the lowest knee takes the current.
    double knee = 1e9;
    for (int p = 0; p < 4; ++p)
        if ((selection_ >> p) & 1u) knee = std::min(knee, k_.knee_mV[static_cast<std::size_t>(p)]);
    const double supply = supply_mV();
    const double wanted = drive_ && dac_code_ > k_.conduction_code
                              ? (dac_code_ - k_.conduction_code) * k_.mA_per_code
                              : 0.0;
    if (wanted == 0.0) {
        sink_mV_ = supply;
        return;
    }
    // mV / ohm = mA; the sink saturates when the supply cannot carry the current.
    const double possible = std::max(0.0, (supply - knee) / k_.ohms);
    current_mA_ = std::min(wanted, possible);
    const double led_mV = knee + k_.ohms * current_mA_;
    sink_mV_ = std::max(0.0, supply - led_mV);
    led_W_ = led_mV * current_mA_ * 1e-6;
    sink_W_ = sink_mV_ * current_mA_ * 1e-6;
}

const ThermalPath& LedHead::path(Sensor s) const {
    switch (s) {
    case kPsu: return k_.psu;
    case kSink: return k_.sink;
    default: return k_.led;
    }
}

double LedHead::target_C(Sensor s) const {
    const ThermalPath& p = path(s);
    const double r = fan_ ? p.kelvin_per_watt_fan : p.kelvin_per_watt;
    double watts = led_W_;
    if (s == kSink) watts = led_W_ + sink_W_;
    // With 7.60 W in the LED and 3.11 W in the sink this is 0.5 + 0.15 x 10.71 = 2.11 W, about
    // 37.6 degC with the fan off.
    if (s == kPsu) watts = k_.psu_idle_W + k_.psu_loss_fraction * (led_W_ + sink_W_);
    return k_.ambient_C + watts * r;
}

// Between two changes the power is constant, so each sensor follows its
// exponential exactly. The module reads at a steady rate, so the step's decay
// is kept and reused while the step stays the same, and a sensor that has
// reached its target stays there without any arithmetic.
void LedHead::advance() {
    const Nanos now = clock_.now();
    if (now <= solved_at_) return;
    const Nanos step = now - solved_at_;
    solved_at_ = now;
    for (int s = 0; s < kSensors; ++s) {
        const auto sensor = static_cast<Sensor>(s);
        const double target = target_[static_cast<std::size_t>(s)];
        double& model = model_C_[static_cast<std::size_t>(s)];
        if (model == target) continue;
        Decay& d = decay_[static_cast<std::size_t>(s)];
        if (d.step != step) {
            const double dt = static_cast<double>(step) / static_cast<double>(kSecond);
            d = Decay{step, std::exp(-dt / path(sensor).time_constant_s)};
        }
        model = target + (model - target) * d.factor;
    }
}

double LedHead::temperature_C(Sensor s) {
    // The model is not advanced here; it can catch up later, because a change of its inputs
    // advances it first.
    if (override_C_[s]) return *override_C_[s];
    advance();
    return model_C_[static_cast<std::size_t>(s)];
}

double LedHead::thermistor_divider(double celsius) {
    const double kelvin = celsius + 273.15;
    // At 25 degC the exponent is 0, so both resistances are equal and the divider gives 0.5, a
    // reading of 16384; warmer means lower.
    const double ohms = 10000.0 * std::exp(3428.0 * (1.0 / kelvin - 1.0 / 298.15));
    return ohms / (ohms + 10000.0);
}

std::int16_t LedHead::thermistor_reading_for(double celsius) {
    const double reading = 32767.0 * thermistor_divider(celsius);
    return static_cast<std::int16_t>(std::clamp(std::round(reading), 0.0, 32767.0));
}

namespace {

// The temperature at which the divider gives `counts` of 32767 (0 < counts
// < 32767): the divider's formula solved for the temperature.
double celsius_at_counts(double counts) {
    const double divider = counts / 32767.0;
    const double ohms = 10000.0 * divider / (1.0 - divider);
    return 1.0 / (std::log(ohms / 10000.0) / 3428.0 + 1.0 / 298.15) - 273.15;
}

} // namespace

// The divider falls steadily with temperature, so a count is read over a
// whole span of temperatures: that span is worked out once when the count
// changes, and a reading inside it costs two comparisons. Within a hair of
// either end the reading is worked out in full, so every count is the one
// the divider gives.
std::int16_t LedHead::thermistor_reading(Sensor s) {
    const double celsius = temperature_C(s);
    Span& span = span_[static_cast<std::size_t>(s)];
    if (celsius > span.low_C && celsius < span.high_C) return span.reading;
    const std::int16_t reading = thermistor_reading_for(celsius);
    constexpr double kHair = 1e-9; // degrees; thousands of times the rounding of either formula
    const double n = reading;
    span.reading = reading;
    span.low_C = reading == 32767 ? -HUGE_VAL : celsius_at_counts(n + 0.5) + kHair;
    span.high_C = reading == 0 ? HUGE_VAL : celsius_at_counts(n - 0.5) - kHair;
    return reading;
}

} // namespace sim
