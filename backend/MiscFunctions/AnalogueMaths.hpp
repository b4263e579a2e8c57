// The conversions and the filter of the module's measurements.
#pragma once
#include <cstdint>

namespace backend {

// A thermistor reading (10 kOhm NTC against 10 kOhm, full scale 32767) in
// 0.1 degC. Readings of 1000 and below are a shorted or very hot sensor
// (9999); above 19999 the sensor is below about 14 degC or open (0).
std::int16_t raw_to_Temp(std::int16_t v);

// A sink-voltage reading in the units of the regulation window (1 mV at the
// sink). The converter measures differentially, so noise around a saturated
// sink can read below zero; such a reading is 0, not the huge value an
// unsigned product of it would give.
std::uint16_t raw_to_Volts(std::int16_t v);

// One step of the measurement filters: a first-order low pass with a time
// constant of 16 steps, in the converters' signed 16-bit counts.
constexpr std::int16_t filter_step(std::int16_t filt, std::int16_t raw) {
    constexpr int a = 4;
    return static_cast<std::int16_t>(filt + (raw >> a) - (filt >> a));
}

} // namespace backend
