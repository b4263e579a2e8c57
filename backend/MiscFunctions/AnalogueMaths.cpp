#include "backend/MiscFunctions/AnalogueMaths.hpp"

#include <cmath>

namespace backend {

std::int16_t raw_to_Temp(std::int16_t v) {
    // A negative reading compares as a very large one: an open sensor.
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    if (u <= 1000) return 9999;
    if (u > 19999) return 0;
    const std::uint32_t ohms = 327670000u / (32767u - u) - 10000u;
    // The beta equation with R25 = 10 kOhm, T25 = 298.15 K, beta = 3428 K.
    const double kelvin =
        1.0 / (0.0033540164346805303 + 0.00029171528588098014 * std::log(ohms / 10000.0));
    const double tenths = (static_cast<float>(kelvin) - 273.0) * 10.0;
    return tenths < 0 ? std::int16_t{0} : static_cast<std::int16_t>(tenths);
}

std::uint16_t raw_to_Volts(std::int16_t v) {
    if (v < 0) return 0;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) * 900u / 4095u);
}

} // namespace backend
