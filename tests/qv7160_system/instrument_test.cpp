// The whole qV-7160 through its real wires, in virtual time: what a host on
// CDC A sees and what the modules' outputs show.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "board7k.hpp"
#include "sim/machines/qv7160.hpp"

using sim::kMillisecond;
using sim::kSecond;
using sim::LedHead;
using sim::Qv7160;
using sim::Qv7160Link;

namespace {

constexpr int kCdcA = 0;

// A booted instrument with a host on CDC A, past the modules' start phase.
struct Instrument : ::testing::Test {
    sim::World world;
    Qv7160 q{world};

    void SetUp() override {
        q.power_on();
        ASSERT_TRUE(q.controller().boot(3 * kSecond));
        world.run_for(5 * kSecond);
        for (int i = 0; i < Qv7160::kModules; ++i)
            ASSERT_NE(q.module(i)->image().ticker.Started, 0) << "module " << i;
        q.controller().usb().open(kCdcA);
        world.run_for(100 * kMillisecond);
        host_text();
    }
    std::string host_text() {
        std::string t = q.controller().usb().received_text(kCdcA);
        q.controller().usb().clear_received(kCdcA);
        return t;
    }
    std::string command(const std::string& line, sim::Nanos wait = 300 * kMillisecond) {
        host_text();
        q.controller().usb().send(kCdcA, line);
        world.run_for(wait);
        return host_text();
    }
    sim::ModuleOutputs module(int i) { return q.module(i)->outputs(); }
    bool fan() { return q.controller().gpio().output_level(controller7k::pins::FanOut); }
};

// Each module answered the controller's version request on its own link.
TEST_F(Instrument, EveryModuleAndThePodAnsweredTheVersionRequestAtStart) {
    const std::string v = command("XVER\r");
    for (const char* line :
         {"XFW_BAK:A=1.0.250\r\n", "XFW_BAK:B=1.0.250\r\n", "XFW_BAK:C=1.0.250\r\n",
          "XFW_BAK:D=1.0.250\r\n", "XPOD_FW=1.0.655\r\n"})
        EXPECT_NE(v.find(line), std::string::npos) << line << " in " << v;
}

// Host lines reach the module of their channel as its drive and DAC code.
// On a blank EEPROM module A drives curve 3 at 2.8 A and module B at 4.0 A,
// from the offset 289 the search finds on the standard head; a level L is
// table entry x = 10 L: y = 3 x^2 / 1000 + 0.7 x,
// code = 289 + floor(A x 80 x y / 1000) + 2.
TEST_F(Instrument, HostLinesReachTheModulesOutputs) {
    struct Step {
        const char* line;
        int module;
        bool drive;
        std::uint16_t dac;
    };
    const Step steps[] = {
        {"CAN\r", 0, true, 349},       // level 20: y = 260, 58 codes
        {"CAI50\r", 0, true, 537},     // y = 750 + 350 = 1100, 246 codes
        {"CAF\r", 0, false, 537},      // the drive goes off, the code stays
        {"CSSBSN030\r", 1, true, 444}, // y = 270 + 210 = 480, 153 codes at 4.0 A
        {"CSSBSF030\r", 1, false, 444},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        command(s.line);
        EXPECT_EQ(module(s.module).led_drive, s.drive);
        EXPECT_EQ(module(s.module).led_dac, s.dac);
        EXPECT_EQ(module(s.module).led_position, 0);
    }
    EXPECT_FALSE(module(2).led_drive) << "the other channels stay off";
    EXPECT_FALSE(module(3).led_drive);
}

// A module's measured temperatures arrive at the controller's channel
// record in tenths of a degree. The module's conversion of the thermistor
// reading is good to half a degree over this range.
TEST_F(Instrument, ModuleTemperaturesReachTheController) {
    q.module(2)->set_temperature(LedHead::kLed, 41.5);
    q.module(2)->set_temperature(LedHead::kSink, 36.0);
    q.module(2)->set_temperature(LedHead::kPsu, 52.0);
    world.run_for(40 * kSecond);
    const auto& ch = q.controller().image().chans.Channel_data[2];
    EXPECT_NEAR(ch.lam_temp, 415, 5);
    EXPECT_NEAR(ch.sink_temp, 360, 5);
    EXPECT_NEAR(ch.psu_temp, 520, 5);
}

// A hot head asks for the fan; the controller runs it, and the fan reaches
// every head; once the head is cool again the fan stops.
TEST_F(Instrument, TheFanFollowsAHotHead) {
    // The fan runs a while after start; let it stop first.
    ASSERT_TRUE(q.controller().run_until([&] { return !fan(); }, 60 * kSecond));
    q.module(1)->set_temperature(LedHead::kSink, 45.0);
    ASSERT_TRUE(q.controller().run_until([&] { return fan(); }, 20 * kSecond));
    EXPECT_NE(module(1).fan_request, 0);
    q.module(1)->set_temperature(LedHead::kSink, std::nullopt);
    EXPECT_TRUE(q.controller().run_until([&] { return !fan(); }, 60 * kSecond));
}

// Every module's start asks for the fan while its filters settle, so each
// power-up runs the fan for the controller's 10 s run-on (100 passes of
// 100 ms) after the last request is withdrawn.
TEST(InstrumentStart, TheModulesStartRunsTheFanForItsRunOn) {
    sim::World world;
    Qv7160 q{world};
    const auto fan = [&] { return q.controller().gpio().output_level(controller7k::pins::FanOut); };
    q.power_on();
    ASSERT_TRUE(q.controller().run_until(fan, 10 * kSecond));
    const sim::Nanos on = world.now();
    ASSERT_TRUE(q.controller().run_until([&] { return !fan(); }, 30 * kSecond));
    EXPECT_GE(world.now() - on, 10 * kSecond);
    for (int i = 0; i < Qv7160::kModules; ++i) EXPECT_EQ(q.module(i)->outputs().fan_request, 0);
}

// The controller's start-up resets every module: a lit module goes dark and
// starts again, and answers the new controller's version request.
TEST_F(Instrument, AControllerRestartResetsTheModules) {
    command("CAN\r");
    ASSERT_TRUE(module(0).led_drive);
    q.restart_controller();
    EXPECT_FALSE(q.module(0)->running()) << "held while the controller starts";
    EXPECT_FALSE(module(0).led_drive);
    ASSERT_TRUE(q.controller().boot(3 * kSecond));
    ASSERT_TRUE(q.controller().run_until([&] { return q.module(0)->running(); }, kSecond));
    EXPECT_EQ(q.module(0)->image().ticker.Started, 0) << "a fresh start";
    world.run_for(5 * kSecond);
    q.controller().usb().open(kCdcA);
    world.run_for(100 * kMillisecond);
    EXPECT_NE(command("XVER\r").find("XFW_BAK:A=1.0.250\r\n"), std::string::npos);
}

// A link left external is the controller's peer: its module is not built and
// the peer hears what the module would.
TEST(ExternalLink, ThePeerOnAnExternalLinkHearsTheVersionReport) {
    sim::World world;
    sim::Qv7160Options o;
    o.external[static_cast<int>(Qv7160Link::chan_b)] = true;
    o.external[static_cast<int>(Qv7160Link::pod)] = true;
    Qv7160 q{world, o};
    EXPECT_EQ(q.module(1), nullptr);
    EXPECT_EQ(q.pod(), nullptr);
    q.power_on();
    ASSERT_TRUE(q.controller().boot(3 * kSecond));
    world.run_for(6 * kSecond);
    const std::string heard =
        q.controller().peer(Qv7160::controller_port(Qv7160Link::chan_b)).take_text();
    EXPECT_NE(heard.find("XFW_VER=1.3.33\r\n"), std::string::npos) << heard;
    EXPECT_NE(q.module(0)->image().ticker.Started, 0);
}

} // namespace
