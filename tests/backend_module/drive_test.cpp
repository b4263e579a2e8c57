// Sink-voltage regulation through the potentiometer chip, temperature
// supervision with the fan requests, and the head's thermal model.
#include <vector>

#include "module_fixture.hpp"

namespace backend_test {
namespace {

using namespace backend;

class Drive : public Module {
  protected:
    // The wiper value in the record after each of the next n LED-task passes.
    std::vector<int> wiper_per_pass(int n) {
        std::vector<int> out;
        for (int k = 0; k < n; ++k) {
            const std::uint8_t pass = b().LED_tick;
            rig.world.run_until([&] { return b().LED_tick != pass; },
                                rig.world.now() + 20 * kMillisecond);
            out.push_back(ch().digipot);
        }
        return out;
    }
};

TEST_F(Drive, RegulationStepsOncePerPass) {
    // Position 1 selected and no current: the sink sits at the supply, far above 1000.
    ch().digipot = 5;
    ch().flags = CH_LED_ON;
    EXPECT_EQ(wiper_per_pass(7), (std::vector<int>{4, 3, 2, 1, 0, 0, 0}));
    rig.world.run_for(20 * kMillisecond);
    EXPECT_EQ(rig.m.outputs().digipot, 0) << "the last value reached the chip";
    // No position selected: no path, 0 V, far below 800.
    type("LED4\r"); // no such position: the lines stay
    b().led.deselect_LED_positions();
    ch().digipot = 250;
    EXPECT_EQ(wiper_per_pass(3), (std::vector<int>{255, 255, 255}));
    ch().flags = 0;
    ch().digipot = 100;
    EXPECT_EQ(wiper_per_pass(2), (std::vector<int>{100, 100})) << "only while the LED is on";
}

TEST_F(Drive, RegulationBringsTheSinkIntoItsWindow) {
    EXPECT_EQ(type("CAI50\rCAN\r"), "CA050F\nCA050N\n");
    // Entry 500 is 467: 177 codes above conduction at 12.5 mA.
    EXPECT_EQ(rig.m.outputs().led_current_mA, 2212.5);
    rig.world.run_for(3 * kSecond);
    const sim::ModuleOutputs o = rig.m.outputs();
    EXPECT_GE(o.sink_voltage, 800);
    EXPECT_LE(o.sink_voltage, 1000);
    EXPECT_EQ(o.digipot, ch().digipot);
    EXPECT_EQ(rig.m.digipot().wiper(), ch().digipot);
    // supply = 2000 + 20 w mV, sink = supply - (3200 + 0.1 x 2212.5) mV
    EXPECT_EQ(o.sink_voltage, static_cast<int>(2000.0 + 20.0 * ch().digipot - 3421.25));
}

TEST_F(Drive, FanRequestsFollowTheLedHeadTemperature) {
    ch().LED_chan = 'A';
    struct Step {
        double celsius;
        const char* lines; // fan lines during the next two seconds
        std::uint8_t fan_bits;
        bool hot;
    };
    const Step steps[] = {
        {25.0, "", 0, false}, {35.0, "FAN\r", 1, false}, {45.0, "", 1, false}, {65.0, "", 1, true},
        {45.0, "", 1, true},  {20.0, "FAF\r", 0, false}, {15.0, "", 0, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.celsius);
        rig.m.set_temperature(sim::LedHead::kLed, s.celsius);
        rig.world.run_for(2 * kSecond);
        EXPECT_EQ(ModuleRig::without_measurements(rig.m.peer().take_text()), s.lines);
        EXPECT_EQ(b().led.Fan_RQ, s.fan_bits);
        EXPECT_EQ((ch().flags & CH_LAM_HOT) != 0, s.hot);
        EXPECT_EQ(rig.m.outputs().fan_request, s.fan_bits);
    }
}

TEST_F(Drive, SupplyAndSinkHaveTheirOwnLimitsAndBits) {
    ch().LED_chan = 'B';
    rig.m.set_temperature(sim::LedHead::kPsu, 95.0);
    rig.m.set_temperature(sim::LedHead::kSink, 60.0);
    rig.world.run_for(3 * kSecond);
    EXPECT_TRUE(ch().flags & CH_PSU_HOT);
    EXPECT_FALSE(ch().flags & CH_SINK_HOT);
    // The supply passed through the fan band on its way up, the sink is in it.
    EXPECT_EQ(b().led.Fan_RQ, Led::kFanPsu | Led::kFanSink);
    EXPECT_FALSE(ch().flags & CH_LAM_HOT);
}

TEST_F(Drive, AHotHeadAsksForTheFanAndTheFanHoldsItBelowItsLimit) {
    type("CAS\rCAI50\rCAN\r");
    rig.m.peer().take_text();
    // 2.2125 A at 3.42125 V is 7.57 W: 40.1 degC without the fan, so it passes 30 degC.
    ASSERT_TRUE(rig.world.run_until([&] { return rig.m.outputs().fan_request != 0; },
                                    rig.world.now() + 15 * kSecond));
    EXPECT_NEAR(rig.m.outputs().temperatures_C.led, 30.0, 0.6);
    rig.world.run_for(10 * kMillisecond);
    EXPECT_EQ(ModuleRig::without_measurements(rig.m.peer().take_text()), "FAN\r");
    rig.m.set_fan(true);
    rig.world.run_for(120 * kSecond);
    // With the fan the head settles near 25 + 7.57 x 1.0 degC and keeps asking.
    EXPECT_NEAR(rig.m.outputs().temperatures_C.led, 32.6, 0.3);
    EXPECT_EQ(rig.m.outputs().fan_request, 1);
    EXPECT_EQ(ModuleRig::without_measurements(rig.m.peer().take_text()), "");
}

} // namespace
} // namespace backend_test

namespace backend_test {
namespace {

using namespace backend;

// Supervision at the edges of its bands, one sensor at a time, the others
// cold. Each step holds the temperature for one LED-task pass; the sensors
// are held still first, so no measurement recomputes what the test puts.
struct Band {
    const char* name;
    std::int16_t Measurement::*temperature;
    std::uint8_t hot_flag;
    std::uint8_t fan_bit;
    std::int16_t hot_limit;
};
constexpr Band kBands[] = {
    {"LED head", &Measurement::LAM_Temp, CH_LAM_HOT, Led::kFanLam, 600},
    {"supply", &Measurement::PSU_Temp, CH_PSU_HOT, Led::kFanPsu, 900},
    {"heat sink", &Measurement::Sink_Temp, CH_SINK_HOT, Led::kFanSink, 900},
};

TEST_F(Drive, SupervisionAtTheEdgesOfEachBand) {
    ch().LED_chan = 'C';
    for (sim::LedHead::Sensor s : {sim::LedHead::kPsu, sim::LedHead::kSink, sim::LedHead::kLed})
        rig.m.set_temperature(s, 25.0);
    rig.world.run_for(2 * kSecond);
    for (const Band& band : kBands) {
        SCOPED_TRACE(band.name);
        const bool led = band.hot_limit == 600;
        struct Step {
            std::int16_t t;
            bool hot;
            bool fan;
        };
        // At or above the limit the fan bit stays as it was; 300 up to the
        // limit sets it; below 300 clears both.
        const Step steps[] = {
            {900, true, false}, {299, false, false}, {300, false, true}, {599, false, true},
            {600, led, true},   {899, led, true},    {900, true, true},  {600, true, true},
            {300, true, true},  {299, false, false},
        };
        b().meas.LAM_Temp = b().meas.PSU_Temp = b().meas.Sink_Temp = 250;
        for (const Step& s : steps) {
            SCOPED_TRACE(s.t);
            const bool fan_before = (b().led.Fan_RQ & band.fan_bit) != 0;
            b().meas.*band.temperature = s.t;
            rig.m.peer().take_text();
            wiper_per_pass(1);
            EXPECT_EQ((ch().flags & band.hot_flag) != 0, s.hot);
            EXPECT_EQ(b().led.Fan_RQ, s.fan ? band.fan_bit : 0);
            rig.world.run_for(5 * kMillisecond);
            const char* line = s.fan == fan_before ? "" : s.fan ? "FCN\r" : "FCF\r";
            EXPECT_EQ(ModuleRig::without_measurements(rig.m.peer().take_text()), line);
        }
    }
}

// The sink voltage at exactly the window's edges changes nothing: with no
// current the sink sits at the supply, base + 20 mV a wiper step from the
// chip's power-on 128, and each edge reads exactly.
TEST(SinkWindow, ItsEdgesAreInside) {
    for (const int edge_mV : {1000, 800}) {
        SCOPED_TRACE(edge_mV);
        sim::LedHeadConstants head;
        head.supply_base_mV = edge_mV - 20.0 * 128;
        ModuleRig r(head);
        ASSERT_TRUE(r.boot());
        ASSERT_EQ(r.b().meas.fast_Sink_Volts, edge_mV);
        r.ch().digipot = 128;
        r.ch().flags = CH_LED_ON;
        for (int k = 0; k < 3; ++k) {
            const std::uint8_t pass = r.b().LED_tick;
            ASSERT_TRUE(r.world.run_until([&] { return r.b().LED_tick != pass; },
                                          r.world.now() + 20 * kMillisecond));
            EXPECT_EQ(r.ch().digipot, 128) << "pass " << k;
        }
    }
}

} // namespace
} // namespace backend_test
