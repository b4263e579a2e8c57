// The measurement lines in virtual time: the Ticker's four lines every 5000
// passes, the telemetry lines every 128 LED-task passes, and the values that
// reach them from the head's sensors.
#include <string>
#include <vector>

#include "module_fixture.hpp"

namespace backend_test {
namespace {

using sim::Nanos;

std::vector<sim::Peer::Line> measurement_lines(sim::Peer& peer) {
    std::vector<sim::Peer::Line> out;
    for (const auto& l : peer.take_lines())
        if (ModuleRig::is_measurement(l.text + "\n")) out.push_back(l);
    return out;
}

TEST_F(Module, TickerSendsTheFourLinesEveryFiveThousandPasses) {
    ch().LED_chan = 'C';
    rig.world.run_for(11 * kSecond);
    const std::vector<sim::Peer::Line> lines = measurement_lines(rig.m.peer());
    // Only the periodic ones: after start-up no filtered reading changes block.
    ASSERT_EQ(lines.size(), 8u);
    const char* order[] = {"TLC=", "TPC=", "TSC=", "TVC="};
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].text.substr(0, 4), order[i % 4]) << i;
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
    type("T?\r");
    rig.world.run_for(1200 * kMillisecond);
    const std::vector<sim::Peer::Line> lines = measurement_lines(rig.m.peer());
    ASSERT_GE(lines.size(), 4u);
    const std::size_t last = lines.size() - 4;
    EXPECT_EQ(lines[last].text.substr(0, 4), "TPA=");
    EXPECT_EQ(lines[last + 1].text.substr(0, 4), "TLA=");
    EXPECT_EQ(lines[last + 2].text.substr(0, 4), "TSA=");
    EXPECT_EQ(lines[last + 3].text.substr(0, 4), "TVA=");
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
