// Expected values are worked out by hand from the table formulas, the beta
// equation and the divider (single-precision steps where the module uses them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "backend/MiscFunctions/AnalogueMaths.hpp"
#include "backend/MiscFunctions/led.hpp"
#include "sim/models/led_head.hpp"

namespace {

using backend::Ext_Linearise;
using backend::LED_Linearise;

// A table entry as Init_DACVals stores it: entry 0 as computed, the others 2 more.
std::uint16_t led_entry(int i, std::uint8_t curve, float amps, std::uint16_t offset) {
    // The offset is already part of this value, so the cap below applies to the whole sum.
    const std::uint16_t v = LED_Linearise(i, curve, amps, offset);
    // The sum is formed as int and capped at 4095 before narrowing: 4092 gives 4094, while 4094
    // gives 4095 and not 4096.
    return i == 0 ? v : static_cast<std::uint16_t>(v + 2 > 4095 ? 4095 : v + 2);
}

TEST(Linearisation, LedEntriesForSeveralCurvesAndCurrents) {
    struct Case {
        const char* how; // y = n x^2 / 1000 + (1 - n/10) x, r = A 80 y / 1000
        int i;
        std::uint8_t curve;
        float amps;
        std::uint16_t offset;
        std::uint16_t entry;
    };
    // At index 1000 the curve formula reduces to y = 1000 + 900 n, so curve 3 gives 3700 and curve
    // 9 gives 9100. The 499 row tells rounding up from plain evaluation: x = 499 would give r =
    // 175.4 and an entry of 477, not 478. The last three rows close in on the cap from just below
    // it, from the added 2, and from the computed value itself.
    const Case cases[] = {
        {"index 0 is the offset alone", 0, 3, 2.0f, 300, 300},
        {"y = 0.703, r = 0.11 -> 0", 1, 3, 2.0f, 300, 302},
        {"y = 30 + 70 = 100, r = 16", 100, 3, 2.0f, 300, 318},
        {"y = 750 + 350, r = 176", 500, 3, 2.0f, 300, 478},
        {"499 is computed as 500", 499, 3, 2.0f, 300, 478},
        {"y = 3000 + 700, r = 592", 1000, 3, 2.0f, 300, 894},
        {"beyond 1000 as 1000", 1023, 3, 2.0f, 300, 894},
        {"curve 0 is linear: r = 160", 1000, 0, 2.0f, 300, 462},
        {"curve 9: y = 9100, r = 1456", 1000, 9, 2.0f, 300, 1758},
        {"20 A linear: r = 1600", 1000, 0, 20.0f, 300, 1902},
        {"1.5 A curve 5: y = 200 + 100, r = 36", 200, 5, 1.5f, 300, 338},
        {"5 A curve 7: y = 2520 + 180, r = 1080", 600, 7, 5.0f, 300, 1382},
        {"measured offset 289: r = 176", 500, 3, 2.0f, 289, 467},
        {"20 A curve 9 runs into the limit", 1000, 9, 20.0f, 300, 4095},
        {"47.4 A linear: r = 3792, just below the limit", 1000, 0, 47.4f, 300, 4094},
        {"the 2 pushes it over the limit", 1000, 0, 47.4f, 302, 4095},
        {"limit reached before the 2 is added", 1000, 0, 47.4f, 308, 4095},
    };
    for (const Case& k : cases) {
        // The trace names the failing row, and EXPECT_EQ lets the remaining rows run.
        SCOPED_TRACE(k.how);
        EXPECT_EQ(led_entry(k.i, k.curve, k.amps, k.offset), k.entry);
    }
}

TEST(Linearisation, ExtEntriesAreFifteenCodesPerStep) {
    struct Case {
        int i;
        std::uint16_t entry;
    };
    // Entries follow 300 + 15 i + 2. Index 252 gives 4082, the last one under the cap; at 253 the
    // value before the 2 is already 4095.
    const Case cases[] = {{0, 300},    {1, 317},    {10, 452},   {100, 1802},
                          {252, 4082}, {253, 4095}, {600, 4095}, {1023, 4095}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.i);
        const std::uint16_t v = Ext_Linearise(k.i, 300);
        EXPECT_EQ(k.i == 0 ? v : std::min<int>(v + 2, 4095), k.entry);
    }
}

TEST(Measurement, ThermistorReadingToTenthsOfADegree) {
    struct Case {
        std::int16_t raw;
        std::int16_t tenths;
    };
    // A higher reading means a colder thermistor. Two pairs pin the ends of the computed range:
    // 1000 gives 9999 but 1001 gives 153.3 degrees, and 19999 gives 13.9 degrees but 20000 gives
    // 0. The 16383 row is about half scale, close to 25 degrees.
    const Case cases[] = {
        {1000, 9999}, {1001, 1533}, {2000, 1181}, {5000, 774}, {10000, 481},
        {16383, 251}, {19999, 139}, {20000, 0},   {32767, 0},  {-5, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.raw);
        EXPECT_EQ(backend::raw_to_Temp(k.raw), k.tenths);
    }
}

// The positive rows fit raw * 900 / 4095 rounded down: 10000 comes to 2197.8 and is expected as
// 2197. The row for -32768 covers the one 16-bit value whose magnitude does not fit in 16 bits.
TEST(Measurement, SinkVoltageReadingToUnits) {
    struct Case {
        std::int16_t raw;
        std::uint16_t units;
    };
    // Negative readings (differential noise around a saturated sink) read 0.
    const Case cases[] = {{0, 0},        {4095, 900}, {10000, 2197}, {32767, 7201},
                          {20748, 4560}, {-1, 0},     {-32768, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.raw);
        EXPECT_EQ(backend::raw_to_Volts(k.raw), k.units);
    }
}

TEST(Measurement, FilterSettlesOnItsSixteenCountGrid) {
    struct Case {
        const char* name;
        std::int16_t start;
        std::int16_t reading;
        std::int16_t settled;
    };
    // The filter stops once it enters the block of 16 values that holds the reading, so the result
    // depends on the side it comes from. 1000 lies in 992 to 1007: rising from 0 ends at 992,
    // falling from 4000 ends at 1007. Likewise -1000 lies in -1008 to -993 and is reached from
    // above at -993.
    const Case cases[] = {
        {"from below: 1000 rounded down to 16s", 0, 1000, 992},
        {"from below: 1615", 0, 1615, 1600},
        {"from above: that multiple plus 15", 4000, 1000, 1007},
        {"from above: 1615", 4000, 1615, 1615},
        {"negative from above (arithmetic shifts)", 0, -1000, -993},
        {"full scale from below", 0, 32767, 32752},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::int16_t f = k.start;
        // 2000 passes are 125 time constants of 16 passes, ample for the full-scale row to settle.
        for (int pass = 0; pass < 2000; ++pass) f = backend::filter_step(f, k.reading);
        EXPECT_EQ(f, k.settled);
        EXPECT_EQ(backend::filter_step(f, k.reading), f) << "and stays there";
    }
    // The time constant: from 0 a step of 16000 counts is past 63 % after 16 passes.
    std::int16_t f = 0;
    for (int pass = 0; pass < 16; ++pass) f = backend::filter_step(f, 16000);
    // The expected value is about 10302; the margin of 16 counts absorbs the integer rounding of
    // the passes.
    EXPECT_NEAR(f, 16000 * (1 - 0.3561), 16); // (15/16)^16 = 0.3561
}

TEST(HeadModel, ThermistorDividerReadings) {
    struct Case {
        double celsius;
        std::int16_t reading; // 32767 R / (R + 10k), R = 10k exp(3428 (1/T - 1/298.15))
    };
    // At 25 degrees R equals 10k, so the divider gives half of 32767, or 16383.5, listed as 16384.
    // The tolerance of 1 allows for such rounding.
    const Case cases[] = {{25.0, 16384}, {40.0, 11983}, {0.0, 24288}, {90.0, 3711}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.celsius);
        EXPECT_NEAR(sim::LedHead::thermistor_reading_for(k.celsius), k.reading, 1);
    }
}

// The head holds a count over the span of temperatures that read it; every
// reading must still be the divider's own count, at the edges of the spans
// above all, in whatever order the temperatures come.
TEST(HeadModel, HeldReadingIsTheDividersCountAtEveryTemperature) {
    sim::EventQueue clock;
    sim::LedHead head(clock);
    std::vector<double> temps = {25.0,   25.0, -40.0, 150.0, 400.0, 1000.0, -80.0,
                                 -200.0, 2e4,  1e6,   24.9,  25.1,  -190.0, 3e4};
    // Both sides of the edges between counts, a few hundred around 25 degC.
    for (int n = 16200; n < 16600; ++n) {
        const double divider = (n + 0.5) / 32767.0;
        const double ohms = 10000.0 * divider / (1.0 - divider);
        const double edge = 1.0 / (std::log(ohms / 10000.0) / 3428.0 + 1.0 / 298.15) - 273.15;
        for (double d : {-1e-6, -1e-9, -1e-12, 0.0, 1e-12, 1e-9, 1e-6}) temps.push_back(edge + d);
    }
    std::mt19937 rng(18);
    std::uniform_real_distribution<double> near(24.0, 26.0);
    for (int i = 0; i < 2000; ++i) temps.push_back(near(rng));
    for (int order = 0; order < 2; ++order) {
        for (double c : temps) {
            head.set_override(sim::LedHead::kLed, c);
            ASSERT_EQ(head.thermistor_reading(sim::LedHead::kLed),
                      sim::LedHead::thermistor_reading_for(c))
                << c;
        }
        std::reverse(temps.begin(), temps.end());
    }
}

// A lit LED heats its head along one exponential, however the time between
// readings is cut.
TEST(HeadModel, TemperatureIsTheSameForAnyCutOfTime) {
    sim::EventQueue fine_clock, coarse_clock;
    sim::LedHead fine(fine_clock), coarse(coarse_clock);
    for (sim::LedHead* h : {&fine, &coarse}) {
        h->set_selection(1);
        h->set_drive(true);
        h->set_dac_code(3000);
    }
    sim::Nanos t = 0;
    for (sim::Nanos step : {sim::kMillisecond, 7 * sim::kMillisecond, 250 * sim::kMillisecond}) {
        for (int i = 0; i < 40; ++i) {
            t += step;
            fine_clock.advance_to(t);
            fine.temperature_C(sim::LedHead::kLed);
        }
        coarse_clock.advance_to(t);
        for (int s = 0; s < sim::LedHead::kSensors; ++s) {
            const auto sensor = static_cast<sim::LedHead::Sensor>(s);
            EXPECT_NEAR(fine.temperature_C(sensor), coarse.temperature_C(sensor), 1e-9) << t;
        }
    }
    EXPECT_GT(fine.temperature_C(sim::LedHead::kLed), 26.0);
}

} // namespace
