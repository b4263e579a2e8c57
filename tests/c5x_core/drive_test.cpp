// The direct LED drive against the machine's LED heads: DAC codes from
// levels, the offset search, the sink-voltage regulation, temperature
// supervision with the fan, the pod's telemetry lines and the PWM outputs.
// The heads conduct above DAC code 20 (12.5 mA a code), drop 3.0 V plus
// 0.1 ohm, and are fed 2.0 V + 20 mV per wiper step; the ADC reads 7.0 V at
// 1024 counts.
#include <vector>

#include "board/host/gpio_model.hpp"
#include "c5x_fixture.hpp"

namespace c5x_test {
namespace {

using controller5x::LedDrive;

TEST(C5xDriveTables, DacCodesFollowTheCurve) {
    struct Case {
        int curve;
        float amps;
        int index;
        std::uint16_t code;
    };
    for (const Case& k : {Case{3, 2.8f, 1000, 224}, Case{3, 2.8f, 500, 95}, Case{0, 2.8f, 500, 112},
                          Case{9, 2.8f, 500, 61}, Case{3, 2.8f, 0, 0}, Case{7, 4.0f, 0, 0},
                          Case{3, 2.8f, 1, 0}, Case{3, 4.0f, 1000, 320}})
        EXPECT_EQ(LedDrive::calculate_pwm(k.curve, k.amps, k.index), k.code)
            << k.curve << " " << k.amps << " " << k.index;
}

TEST(C5xDriveTables, ConversionsOfTheReadings) {
    EXPECT_EQ(LedDrive::raw_to_Volts(1023), 699);
    EXPECT_EQ(LedDrive::raw_to_Volts(146), 99);
    EXPECT_EQ(LedDrive::raw_to_Temp(8192), 251);
    EXPECT_EQ(LedDrive::raw_to_Temp(8000), 263);
    EXPECT_EQ(LedDrive::raw_to_Temp(16 * 101 - 1), 9999);
    EXPECT_EQ(LedDrive::raw_to_Temp(16 * 1000), 0);
    EXPECT_EQ(LedDrive::raw_to_Temp(0xFFFF), 0);
}

TEST_F(C5x, WiperTableIsLimitedByTheStoredMaximum) {
    LedDrive& d = c().drive;
    d.init_digipot_lookup(0);
    EXPECT_EQ(d.digipot_data[0][0], 100);
    EXPECT_EQ(d.digipot_data[0][50], 175);
    EXPECT_EQ(d.digipot_data[0][100], 250);
    c().nv.byte(10) = 160;
    d.init_digipot_lookup(0);
    EXPECT_EQ(d.digipot_data[0][39], 158);
    for (int i = 40; i <= 100; ++i) EXPECT_EQ(d.digipot_data[0][i], 160) << i;
}

// Records port G after every change the DAC port sees.
class PortRecorder final : public board::host::PinListener {
  public:
    explicit PortRecorder(board::host::GpioModel& g) : g_(g) { g.listen(this); }
    void on_pin_change(board::Pin pin, bool) override {
        if (pin.port == 'G' && (words.empty() || words.back() != g_.output_port('G')))
            words.push_back(g_.output_port('G'));
    }
    std::vector<std::uint16_t> words;

  private:
    board::host::GpioModel& g_;
};

TEST_F(C5x, DacWriteStrobesTheAddressedChannel) {
    PortRecorder rec(m.gpio());
    c().drive.write_DAC(1, 300);
    EXPECT_EQ(rec.words, (std::vector<std::uint16_t>{0xD12C, 0xDD2C, 0xFFFF}));
    EXPECT_EQ(m.channel(1).dac, 300);
    rec.words.clear();
    c().drive.write_DAC(3, 300); // no such channel
    EXPECT_TRUE(rec.words.empty());
}

TEST_F(C5x, OffsetSearchStopsAtTheFirstCodeThatConducts) {
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(c().drive.Channel_data[ch].DAC_offset, 21) << ch;
}

TEST(C5xOffsets, AChannelThatNeverConductsEndsAtFiftyAndTheNextStartsAfresh) {
    sim::World world;
    sim::C5xMachine m{world};
    m.hold_sink_reading(1, 600);
    ASSERT_TRUE(m.boot());
    EXPECT_EQ(m.image().drive.Channel_data[0].DAC_offset, 21);
    EXPECT_EQ(m.image().drive.Channel_data[1].DAC_offset, 50);
    EXPECT_EQ(m.image().drive.Channel_data[2].DAC_offset, 21);
}

TEST_F(C5x, LevelsGiveTheirTableCodes) {
    struct Case {
        const char* line;
        int ch;
        std::uint16_t code; // curve value + offset 21
    };
    for (const Case& k : {Case{"CAI50", 0, 95 + 21}, Case{"CAI100", 0, 224 + 21},
                          Case{"CBI100", 1, 320 + 21}, Case{"CCI0", 2, 21}}) {
        ask(k.line);
        EXPECT_EQ(m.channel(k.ch).dac, k.code) << k.line;
    }
}

TEST_F(C5x, SwitchingDrivesTheEnableLineAndTheWiper) {
    m.hold_sink_reading(0, 130); // 88 units: inside the window, so the regulation keeps still
    EXPECT_FALSE(m.channel(0).enabled);
    ask("CAN", 30 * kMillisecond);
    EXPECT_TRUE(m.channel(0).enabled);
    // The table's wiper for 10 % under the erased maximum.
    EXPECT_EQ(m.channel(0).digipot, 115);
    ask("CAF");
    EXPECT_FALSE(m.channel(0).enabled);
    EXPECT_EQ(m.channel(0).digipot, 250); // the 100 % entry
}

TEST_F(C5x, RegulationBringsTheSinkIntoItsWindowAndLearnsTheWiper) {
    ask("CAN", 1 * kSecond);
    // 10 %: code 37, 212.5 mA. The wiper starts at 115 (a sink of 1.28 V) and
    // steps down; the wiper the chip holds follows a pass or two behind.
    const std::uint8_t w = c().drive.Channel_data[0].digipot;
    EXPECT_LT(w, 115);
    EXPECT_GE(c().drive.Sink_Volts[0], 95);
    EXPECT_LE(c().drive.Sink_Volts[0], 100);
    EXPECT_EQ(m.channel(0).digipot, w);
    EXPECT_GE(m.sink_mV(0), 950.0);
    EXPECT_LE(m.sink_mV(0), 1005.0);
    EXPECT_EQ(c().nv.byte(10), w); // the maximum follows: the sink is above 94
    EXPECT_EQ(c().drive.digipot_data[0][10], w);
    m.run_for(200 * kMillisecond);
    EXPECT_EQ(m.eeprom().read(10, 1)[0], w);
    // Settled: a second later nothing has moved.
    m.run_for(1 * kSecond);
    EXPECT_EQ(c().drive.Channel_data[0].digipot, w);
}

TEST_F(C5x, ASinkBelowTheWindowRaisesTheWiperByFives) {
    c().nv.byte(10) = 90;
    c().drive.init_digipot_lookup(0);
    ask("CAI50");
    ask("CAN", 1 * kSecond);
    // 1.2 A: wiper 90 gives a sink reading of 46 units; only steps up past
    // the stored maximum of 90 bring it to the window (87 at 100).
    const std::uint8_t w = c().drive.Channel_data[0].digipot;
    EXPECT_GE(w, 95);
    EXPECT_GE(c().drive.Sink_Volts[0], 80);
    EXPECT_LE(c().drive.Sink_Volts[0], 100);
    EXPECT_GE(c().nv.byte(10), 95);
}

struct Heat {
    sim::C5xMachine::Sensor sensor;
    double celsius;
    std::uint8_t flags; // fan-sink 4, fan-head 8, head-hot 16, sink-hot 32
    bool fan;
};

class C5xSupervision : public C5x, public ::testing::WithParamInterface<Heat> {};

TEST_P(C5xSupervision, TemperaturesSetTheFlagsAndTheFan) {
    const Heat& h = GetParam();
    m.set_temperature(1, h.sensor, h.celsius);
    settle(30 * kSecond); // the filter settles within a few seconds
    EXPECT_EQ(c().drive.Channel_data[1].flags & 0x3C, h.flags);
    EXPECT_EQ(m.fan(), h.fan);
    m.set_temperature(1, h.sensor, std::nullopt);
    settle(30 * kSecond);
    EXPECT_EQ(c().drive.Channel_data[1].flags & 0x3C, 0);
    EXPECT_FALSE(m.fan());
}

using S = sim::C5xMachine::Sensor;
INSTANTIATE_TEST_SUITE_P(Cases, C5xSupervision,
                         ::testing::Values(Heat{S::head, 25.0, 0, false},
                                           Heat{S::head, 35.0, 8, true},
                                           Heat{S::head, 65.0, 8 | 16, true},
                                           Heat{S::sink, 45.0, 4, true},
                                           Heat{S::sink, 95.0, 4 | 32, true}));

TEST_F(C5x, TelemetryLinesGoToThePodOnceAsked) {
    settle(30 * kSecond); // the temperature filter settles
    pod_text();
    m.peer(C5xSerial::pod).send("T?\r");
    settle(1600 * kMillisecond);
    const std::string t = pod_text();
    // 25 degC reads 25 or 26: the filter's truncation leaves it up to 16
    // counts short of 16 times the reading, depending on how it came there.
    for (const char* line :
         {"TSA002", "TLA002", "TSB002", "TLB002", "TSC002", "TLC002", "TEC002", "TEA002"}) {
        const auto at = t.find(line);
        ASSERT_NE(at, std::string::npos) << line << " in " << t;
        EXPECT_TRUE(t.compare(at + 6, 2, "5\r") == 0 || t.compare(at + 6, 2, "6\r") == 0) << t;
    }
    for (const char* line : {"TVA0699\r", "TVB0699\r", "TVC0699\r"})
        EXPECT_NE(t.find(line), std::string::npos) << line << " in " << t;
    EXPECT_EQ(t.find("TSD"), std::string::npos);
    EXPECT_EQ(t.find("TP"), std::string::npos);
    m.peer(C5xSerial::pod).send("TX\r");
    settle(200 * kMillisecond);
    pod_text();
    settle(1600 * kMillisecond);
    EXPECT_EQ(pod_text().find("TS"), std::string::npos);
}

TEST_F(C5x, PwmOutputsRunAtTheirFixedDuty) {
    EXPECT_DOUBLE_EQ(m.channel(0).pwm, 72.5);
    EXPECT_DOUBLE_EQ(m.channel(1).pwm, 27.5);
    EXPECT_DOUBLE_EQ(m.channel(2).pwm, 72.5);
}

} // namespace
} // namespace c5x_test
