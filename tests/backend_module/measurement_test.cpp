// The measurement lines in virtual time: the Ticker's four lines every 5000
// passes, the telemetry lines every 128 LED-task passes, and the values that
// reach them from the head's sensors.
#include <cmath>
#include <string>
#include <vector>

#include "module_fixture.hpp"

namespace backend_test {
namespace {

using sim::Nanos;

// The measurement lines among what arrived; a fan request (ended by CR) may
// stand in front of one.
std::vector<sim::Peer::Line> measurement_lines(sim::Peer& peer) {
    std::vector<sim::Peer::Line> out;
    for (sim::Peer::Line l : peer.take_lines()) {
        const auto cr = l.text.rfind('\r');
        if (cr != std::string::npos) l.text.erase(0, cr + 1);
        if (ModuleRig::is_measurement(l.text + "\n")) out.push_back(l);
    }
    return out;
}

// Holds every sensor still until its filter has settled, so that no reading
// changes block again and nothing recomputes the temperatures put here. The
// sink voltage is the resting one: 20748 counts settle at 20736, 4557 units.
void put_measurements(ModuleRig& r) {
    for (sim::LedHead::Sensor s : {sim::LedHead::kPsu, sim::LedHead::kSink, sim::LedHead::kLed})
        r.m.set_temperature(s, 25.0);
    r.world.run_for(2 * kSecond);
    r.m.peer().take_text();
    r.b().meas.PSU_Temp = 312;
    r.b().meas.LAM_Temp = 601;
    r.b().meas.Sink_Temp = 451;
}

TEST_F(Module, TickerSendsTheFourLinesEveryFiveThousandPasses) {
    ch().LED_chan = 'C';
    put_measurements(rig);
    rig.world.run_for(11 * kSecond);
    const std::vector<sim::Peer::Line> lines = measurement_lines(rig.m.peer());
    // Only the periodic ones: after start-up no filtered reading changes block.
    ASSERT_EQ(lines.size(), 8u);
    const char* order[] = {"TLC=601", "TPC=312", "TSC=451", "TVC=4557"};
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].text, order[i % 4]) << i;
    // 5000 passes of one kernel tick each.
    EXPECT_EQ(lines[4].end - lines[0].end, 5000 * kMillisecond);
}

TEST_F(Module, TelemetryEvery128LedPassesUntilStopped) {
    ch().LED_chan = 'D';
    type("T?\r");
    rig.world.run_for(4 * kSecond);
    std::vector<sim::Peer::Line> tele;
    for (const auto& l : measurement_lines(rig.m.peer()))
        if (l.text.rfind("TPD", 0) == 0) tele.push_back(l);
    // Each LED pass sleeps 10 - 1 ms: 128 passes are 1152 ms. The Ticker's
    // periodic set has TP second, after TL; a telemetry set starts with it.
    ASSERT_GE(tele.size(), 3u);
    std::vector<Nanos> gaps;
    for (std::size_t i = 1; i < tele.size(); ++i) gaps.push_back(tele[i].end - tele[i - 1].end);
    int regular = 0;
    for (Nanos g : gaps) regular += g == 1152 * kMillisecond;
    EXPECT_GE(regular, 2);
    type("TX\r");
    rig.world.run_for(3 * kSecond);
    int after = 0;
    for (const auto& l : measurement_lines(rig.m.peer())) after += l.text.rfind("TPD", 0) == 0;
    EXPECT_LE(after, 1) << "only the Ticker's periodic line";
}

TEST_F(Module, TelemetryOrderIsSupplyHeadSinkVoltage) {
    ch().LED_chan = 'A';
    put_measurements(rig);
    type("T?\r");
    rig.world.run_for(1200 * kMillisecond);
    const std::vector<sim::Peer::Line> lines = measurement_lines(rig.m.peer());
    ASSERT_GE(lines.size(), 4u);
    const std::size_t last = lines.size() - 4;
    EXPECT_EQ(lines[last].text, "TPA=312");
    EXPECT_EQ(lines[last + 1].text, "TLA=601");
    EXPECT_EQ(lines[last + 2].text, "TSA=451");
    EXPECT_EQ(lines[last + 3].text, "TVA=4557");
    type("TX\r");
}

TEST_F(Module, EachSensorReachesItsOwnLine) {
    ch().LED_chan = 'B';
    rig.m.set_temperature(sim::LedHead::kPsu, 30.0);
    rig.m.set_temperature(sim::LedHead::kSink, 45.0);
    rig.m.set_temperature(sim::LedHead::kLed, 60.0);
    rig.world.run_for(3 * kSecond);
    rig.m.peer().take_text();
    type("T?\r", 1200 * kMillisecond);
    type("TX\r");
    // The module shows a temperature about 0.15 degC high (it subtracts
    // 273.0, not 273.15) and computes it where the filter entered its last
    // block of 128 counts, within half a degree.
    EXPECT_NEAR(b().meas.PSU_Temp, 301, 6);
    EXPECT_NEAR(b().meas.Sink_Temp, 451, 6);
    EXPECT_NEAR(b().meas.LAM_Temp, 601, 6);
    // The position 1 LED draws no current at rest: the sink sits at the
    // power-on supply, 2000 + 20 x 128 mV, read as 20748 counts. The filter
    // settles from below at 20736, which is 4557 units.
    EXPECT_EQ(rig.m.outputs().sink_voltage, 4560);
    EXPECT_EQ(b().meas.fast_Sink_Volts, 4560);
    EXPECT_EQ(b().meas.Sink_Volts, 4557);
}

TEST(MeasurementStart, FiltersStartFromZeroAndTemperaturesAppearOnceOutOfTheFirstBlock) {
    ModuleRig r;
    r.m.set_temperature(sim::LedHead::kLed, 25.0);
    r.m.hold_reset(false);
    // The first LED-task pass follows the offset search and the 50 ms pause.
    ASSERT_TRUE(r.world.run_until([&] { return r.b().LED_tick == 1; }, 2 * kSecond));
    // One pass: the filter holds 16384 >> 4 = 1024, already out of block 0;
    // a reading that low is a hot sensor: R = 327670000 / 31743 - 10000 =
    // 322 ohm, 152.2 degC.
    EXPECT_EQ(r.b().meas.filt_SDADC_data_raw[2], 1024);
    EXPECT_EQ(r.b().meas.LAM_Temp, 1522);
    r.world.run_for(3 * kSecond);
    EXPECT_NEAR(r.b().meas.LAM_Temp, 251, 6);
}

} // namespace
} // namespace backend_test

namespace backend_test {
namespace {

// The temperature whose divider reading is `reading` (the thermistor formula backwards).
double celsius_for_reading(double reading) {
    const double ohms = 10000.0 * reading / (32767.0 - reading);
    return 1.0 / (1.0 / 298.15 + std::log(ohms / 10000.0) / 3428.0) - 273.15;
}

TEST_F(Module, ChangingTemperaturesAreReportedOnePassInFifty) {
    ch().LED_chan = 'A';
    rig.m.set_temperature(sim::LedHead::kLed, 25.0);
    rig.world.run_for(2 * kSecond);
    rig.m.peer().take_text();
    // A ramp of 150 counts a pass moves the filtered reading into a new
    // block of 128 on every pass, so only the rhythm decides what is sent.
    std::vector<Nanos> at;
    for (int k = 0; k < 100; ++k) {
        const std::uint8_t pass = b().LED_tick;
        ASSERT_TRUE(rig.world.run_until([&] { return b().LED_tick != pass; },
                                        rig.world.now() + 20 * kMillisecond));
        rig.m.set_temperature(sim::LedHead::kLed, celsius_for_reading(16000.0 - 150.0 * k));
    }
    rig.world.run_for(600 * kMillisecond);
    for (const auto& l : measurement_lines(rig.m.peer()))
        if (l.text.rfind("TLA=", 0) == 0) // when its first byte left: lines differ in length
            at.push_back(l.end - (l.text.size() + 1) * sim::LineTiming{}.frame_time());
    ASSERT_GE(at.size(), 2u);
    // 50 LED passes of 9 ms; the Ticker's periodic TL line does not fall in here.
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_EQ(at[i] - at[i - 1], 450 * kMillisecond) << i;
}

} // namespace
} // namespace backend_test

namespace backend_test {
namespace {

// Runs the module until its next LED-task pass has run.
void one_pass(ModuleRig& r) {
    const std::uint8_t pass = r.b().LED_tick;
    ASSERT_TRUE(r.world.run_until([&] { return r.b().LED_tick != pass; },
                                  r.world.now() + 20 * kMillisecond));
}

// A filtered reading that moves inside its block is computed once and never
// again: the filter is walked from the start of a block past the middle
// (across a finer block's edge) and held there, and the values put in the
// results stay. Temperatures go by blocks of 128 counts, the sink voltage by
// blocks of 16.
TEST_F(Module, AReadingThatStaysInItsBlockIsNotRecomputed) {
    const sim::LedHead::Sensor sensors[] = {sim::LedHead::kPsu, sim::LedHead::kSink,
                                            sim::LedHead::kLed};
    // 16384 counts: the filters settle from below at the block's first count.
    for (sim::LedHead::Sensor s : sensors) rig.m.set_temperature(s, celsius_for_reading(16384.0));
    rig.world.run_for(3 * kSecond);
    const std::int16_t* filt = b().meas.filt_SDADC_data_raw;
    ASSERT_EQ(filt[0], 16384);
    ASSERT_EQ(filt[2], 16384);
    // The sink at rest: 4560 mV, 20748 counts, settled at 20736.
    ASSERT_EQ(b().meas.filt_Volts_raw, 20736);
    b().meas.PSU_Temp = b().meas.Sink_Temp = b().meas.LAM_Temp = 1234;
    b().meas.Sink_Volts = 1234;

    // 12 blocks of 16 above: the temperature filters climb 12 counts a pass.
    // One wiper step more: 20 mV, 91 counts, 6 a pass for the sink's.
    for (sim::LedHead::Sensor s : sensors) rig.m.set_temperature(s, celsius_for_reading(16576.0));
    const auto write_wiper = [&](std::uint8_t w) {
        rig.m.digipot().select(true);
        rig.m.digipot().word(static_cast<std::uint16_t>(0x1100 + w));
        rig.m.digipot().select(false);
    };
    write_wiper(129);
    bool sink_held = false;
    while (filt[2] < 16448 + 8) {
        one_pass(rig);
        if (!sink_held && b().meas.filt_Volts_raw >= 20736 + 8) {
            write_wiper(128); // back in the filter's block of 16: it stays
            sink_held = true;
        }
    }
    const std::int16_t held = filt[2];
    for (sim::LedHead::Sensor s : sensors) rig.m.set_temperature(s, celsius_for_reading(held));
    rig.world.run_for(kSecond);
    ASSERT_EQ(filt[2], held) << "held inside the block 16384..16511";
    ASSERT_GT(held, 16448) << "past the middle of the block";
    ASSERT_GE(b().meas.filt_Volts_raw, 20736 + 8);
    ASSERT_LT(b().meas.filt_Volts_raw, 20736 + 16);
    EXPECT_EQ(b().meas.PSU_Temp, 1234);
    EXPECT_EQ(b().meas.Sink_Temp, 1234);
    EXPECT_EQ(b().meas.LAM_Temp, 1234);
    EXPECT_EQ(b().meas.Sink_Volts, 1234);
}

} // namespace
} // namespace backend_test
