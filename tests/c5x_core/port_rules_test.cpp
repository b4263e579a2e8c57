// controller5x's rules as a host, the pod and the EEPROM see them: lines in
// on CDC A, lines out on CDC A and the pod link, the chip's outputs and the
// blocks written to the EEPROM.
#include <cmath>
#include <string>
#include <vector>

#include "c5x_fixture.hpp"

namespace c5x_test {
namespace {

struct Exchange {
    const char* line; // typed on CDC A
    const char* reply;
};

class PortRules : public C5x {
  protected:
    // What the pod heard besides the periodic channel states.
    std::string pod_text_besides_states() {
        std::string out;
        for (const sim::Peer::Line& l : m.peer(C5xSerial::pod).take_lines()) {
            const std::string& t = l.text;
            const bool state = t.size() == 6 && t[0] == 'C' && t[1] >= 'A' && t[1] <= 'C';
            if (!state) out += t + "\n";
        }
        return out;
    }
    void exchanges(const char* name, std::initializer_list<Exchange> steps) {
        SCOPED_TRACE(name);
        for (const Exchange& e : steps) {
            SCOPED_TRACE(e.line);
            EXPECT_EQ(ask(e.line), e.reply);
        }
    }
    // The EEPROM blocks written from now until `wait` has passed, and when.
    std::vector<sim::Eeprom::PageWrite> blocks_written_within(sim::Nanos wait) {
        const std::size_t before = m.eeprom().writes_completed();
        settle(wait);
        const auto& log = m.eeprom().write_log();
        return {log.begin() + static_cast<std::ptrdiff_t>(before), log.end()};
    }
};

// Option 1: an "X" group of a CSS command switches its channel off. Option
// 2: switching a channel off deselects it. Both are on in a new unit.
TEST_F(PortRules, OptionsOneAndTwo) {
    exchanges("option 1 on", {{"CAN", "CA010N\r\n"}, {"CSSAXN020", "CSSAXF020BXF010CXF010\r\n"}});
    EXPECT_FALSE(m.channel(0).enabled);
    exchanges("option 1 off",
              {{"OPTION:1=OFF", "OPTION:1=OFF\r\n"}, {"CSSAXN030", "CSSAXN030BXF010CXF010\r\n"}});
    EXPECT_TRUE(m.channel(0).enabled);
    exchanges("option 2 on", {{"CBS", ""},
                              {"CBN", "CB010N\r\n"},
                              {"CBF", "CB010F\r\n"},
                              {"CSS?", "CSSAXN030BXF010CXF010\r\n"}});
    exchanges("option 2 off", {{"OPTION:2=OFF", "OPTION:2=OFF\r\n"},
                               {"CBS", ""},
                               {"CBN", "CB010N\r\n"},
                               {"CBF", "CB010F\r\n"},
                               {"CSS?", "CSSAXN030BSF010CXF010\r\n"}});
}

// A CSS group takes its level only when it differs from the intensity byte;
// a group step changes the levels and leaves the bytes, so a group naming
// the byte's value keeps the stepped level. A 50, B 25 stepped up once:
// f = 51 / 50, (x + 0.1) f - 0.1 f in single precision gives 50.999996 and
// 25.5 (reported 051, 025); the DAC takes A's level truncated, 50, so its
// code stays where level 50 put it (x f alone would give 51.0 and move it).
TEST_F(PortRules, GroupStepAndCssLevelsAgainstTheIntensityBytes) {
    exchanges("set", {{"CAI50", "CA050F\r\n"}, {"CBI25", "CB025F\r\n"}, {"CCI0", "CC000F\r\n"}});
    const std::uint16_t dac_at_50 = m.channel(0).dac;
    ask("CAI51");
    ASSERT_NE(m.channel(0).dac, dac_at_50) << "levels 50 and 51 have codes of their own";
    ask("CAI50");
    ask("CS+");
    exchanges("stepped", {{"CSS?", "CSSAXF051BXF025CXF000\r\n"}});
    EXPECT_EQ(m.channel(0).dac, dac_at_50);
    exchanges("same as the byte: kept", {{"CSSAXF050", "CSSAXF051BXF025CXF000\r\n"}});
    exchanges("differs: taken", {{"CSSAXF052", "CSSAXF052BXF025CXF000\r\n"}});
    // B 30 with A 50: 30.6, reported 030; a level 0.1 f high would read 031.
    exchanges("B 30", {{"CAI50", "CA050F\r\n"}, {"CBI30", "CB030F\r\n"}});
    ask("CS+");
    exchanges("stepped again", {{"CSS?", "CSSAXF051BXF030CXF000\r\n"}});
}

// A group step down from a largest level m below 2 disables the LEDs; from
// 2 it leaves them lit.
TEST_F(PortRules, GroupStepDownBelowTwoDisablesTheLeds) {
    struct Case {
        const char* level_line;
        bool enabled_after;
    };
    for (const Case& k : {Case{"CAI1", false}, Case{"CAI2", true}}) {
        SCOPED_TRACE(k.level_line);
        ask(k.level_line);
        ask("CBI0");
        ask("CCI0");
        ask("CAN");
        ASSERT_TRUE(m.channel(0).enabled);
        ask("CS-");
        EXPECT_EQ(m.channel(0).enabled, k.enabled_after);
        ask("CAF");
    }
}

// A requester that prefers the CSS form gets it for its queries and its
// status lines; the others keep the CX form.
TEST_F(PortRules, ARequesterThatPrefersTheCssForm) {
    exchanges("CSS form", {{"PREF:CS", "PREFER CSS\r\n"},
                           {"CB?", "CSSBXF010\r\n"},
                           {"C?", "CSSAXF010BXF010CXF010\r\n"},
                           {"CBN", "CSSBSN010\r\n"}}); // option 3 selects it
    EXPECT_NE(pod_text().find("CB010N\r\n"), std::string::npos) << "the pod keeps the CX form";
    exchanges("CX form again", {{"PREF:CX", "PREFER CX\r\n"}, {"CB?", "CB010N\r\n"}});
}

// "XSETLAM:" stores a channel's current and label in block 4 (A, B) or 5
// (C) after the 100 ms system hold-off; "XSERIAL=" the serial number in
// block 6, after the same 100 ms.
TEST_F(PortRules, FactoryTextsReachTheirBlocksAfterTheSystemHoldOff) {
    struct Case {
        const char* line;
        const char* pod;
        std::uint16_t block;
    };
    const Case cases[] = {
        {"XSETLAM:A=35:UV", "XSETLAM:A=35:UV\n", 4},
        {"XSETLAM:C=12:GREEN", "XSETLAM:C=12:GREEN\n", 5},
        {"XSERIAL=530123", "", 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        settle(3 * kSecond); // nothing left to write
        pod_text_besides_states();
        const sim::Nanos sent = world.now();
        ASSERT_TRUE(m.usb().send(kUsbA, std::string(k.line) + "\r"));
        const std::vector<sim::Eeprom::PageWrite> written = blocks_written_within(kSecond);
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].page, k.block);
        EXPECT_GE(written[0].time - sent, 100 * kMillisecond);
        EXPECT_LT(written[0].time - sent, 200 * kMillisecond);
        EXPECT_EQ(pod_text_besides_states(), k.pod);
        usb_text();
    }
}

// The controller's periodic work on the pod link: every 16 passes of the
// 100 ms loop the channel states go to the live ports (the pod, by
// default). A pass is 99 ms: the pause ends at the tick before.
TEST_F(PortRules, TheChannelStatesGoToThePodEverySixteenPasses) {
    settle(4 * kSecond);
    std::vector<sim::Nanos> at;
    for (const sim::Peer::Line& l : m.peer(C5xSerial::pod).take_lines())
        if (l.text == "CA010F") at.push_back(l.end);
    ASSERT_GE(at.size(), 2u);
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_EQ(at[i] - at[i - 1], 16 * 99 * kMillisecond);
}

// A new controller's first words to its pod: "XVER", then, at the loop's
// step 15, the channel states.
TEST(C5xStart, ThePodHearsXverFirstAndThenTheStates) {
    sim::World world;
    sim::C5xMachine m{world};
    ASSERT_TRUE(m.boot());
    m.run_for(3 * kSecond);
    const std::vector<sim::Peer::Line> lines = m.peer(C5xSerial::pod).take_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "XVER");
    EXPECT_EQ(lines[1].text, "CA010F");
    EXPECT_EQ(lines[2].text, "CB010F");
    EXPECT_EQ(lines[3].text, "CC010F");
    // XVER goes out as the 100 ms loop begins; the states at its sixteenth
    // pass (step 15), 16 passes of 99 ms later, two bytes longer on the wire.
    EXPECT_EQ(lines[1].end - lines[0].end,
              16 * 99 * kMillisecond + 2 * sim::LineTiming{}.frame_time());
}

// The supervision bands by the temperatures a 10-bit head reading gives:
// reading 466 is 29.8 degC, 465 is 30.0, 237 59.9, 236 60.0, 117 89.7,
// 116 90.1 (no reading gives 90.0 exactly). Each sensor of channel B walks
// the readings downwards (hotter), so its filter settles on each one.
double celsius_for_reading(int reading) {
    const double div = reading / 1024.0;
    const double ohms = 10000.0 * div / (1.0 - div);
    return 1.0 / (1.0 / 298.15 + std::log(ohms / 10000.0) / 3428.0) - 273.15;
}

TEST_F(PortRules, SupervisionAtTheEdgesOfItsBands) {
    constexpr std::uint8_t kHeadHot = 16, kSinkHot = 32;
    const auto flags = [&] { return c().drive.Channel_data[1].flags; };
    struct Step {
        int reading;
        bool fan;
        bool hot;
    };
    struct Sensor {
        sim::C5xMachine::Sensor which;
        std::uint8_t hot_bit;
        std::vector<Step> steps;
    };
    const Sensor sensors[] = {
        {sim::C5xMachine::Sensor::head,
         kHeadHot,
         {{466, false, false}, {465, true, false}, {237, true, false}, {236, true, true}}},
        {sim::C5xMachine::Sensor::sink,
         kSinkHot,
         {{466, false, false},
          {465, true, false},
          {236, true, false},
          {117, true, false},
          {116, true, true}}},
    };
    // The filters rise from 0 at power-up and stop short of 16 times an
    // ambient reading; from there each step is approached from above and
    // settles at 16 times its reading.
    settle(30 * kSecond);
    for (const Sensor& s : sensors) {
        for (const Step& k : s.steps) {
            SCOPED_TRACE(k.reading);
            m.set_temperature(1, s.which, celsius_for_reading(k.reading));
            settle(30 * kSecond); // the filter's time constant is 2.56 s
            EXPECT_EQ(m.fan(), k.fan);
            EXPECT_EQ((flags() & s.hot_bit) != 0, k.hot);
        }
        m.set_temperature(1, s.which, std::nullopt);
        settle(30 * kSecond);
        EXPECT_FALSE(m.fan());
    }
}

} // namespace
} // namespace c5x_test
