// From reset to serving the controller: the start-up lines and their times,
// the offset search against heads that conduct normally, never or at once,
// and the receive path of the link.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/board_bak.hpp"
#include "module_fixture.hpp"

namespace backend_test {
namespace {

using sim::Nanos;

TEST(Startup, LinesOfAFreshModuleInOrderAndOnTime) {
    ModuleRig r;
    const Nanos t0 = r.world.now();
    r.m.hold_reset(false);
    r.world.run_for(6 * kSecond);
    const std::vector<sim::Peer::Line> lines = r.m.peer().take_lines();
    // Nothing else: no measurement line goes out before the start phase ends.
    // (the start-up fan requests, ended by CR, share the lone line end's line)
    ASSERT_EQ(lines.size(), 3u);
    // The search of the default head waits 20 ms (19 ticks), 2 ms (1 tick)
    // and 2 ms per code from 201 to the first conducting code 291 (91 ticks):
    // "CSS?" is queued 111 ms after the release and takes five frames.
    const Nanos frame = sim::LineTiming{}.frame_time();
    EXPECT_EQ(lines[0].text, "CSS?");
    EXPECT_EQ(lines[0].end - t0, 111 * kMillisecond + 5 * frame);
    // The lone line end after 5000 ms (4999 ticks), the version line after
    // 10 ms more (9 ticks), its 18 bytes on the wire.
    EXPECT_EQ(lines[1].end - t0, 4999 * kMillisecond + frame);
    EXPECT_EQ(lines[2].text, "XFW_BAK:?=1.0.250");
    EXPECT_EQ(lines[2].end - t0, 5008 * kMillisecond + 18 * frame);
    EXPECT_EQ(r.b().ticker.Started, 1);
}

TEST(Startup, OffsetSearchAgainstTheHead) {
    struct Case {
        const char* name;
        std::uint16_t conduction_code;
        double supply_base_mV;
        std::uint16_t offset;
        double rest_mA; // at the offset
    };
    // The first conducting code is one above the threshold; the offset rests
    // two below the code where the sink voltage fell by 500.
    const Case cases[] = {
        {"normal head, conducts above 290", 290, 2000.0, 289, 0.0},
        {"no conduction up to 600", 5000, 2000.0, 598, 0.0},
        {"conducts at once: 199 codes of 12.5 mA", 0, 2000.0, 199, 2487.5},
        {"sink below 500 before the search", 290, -2160.0, 198, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        sim::LedHeadConstants head;
        head.conduction_code = k.conduction_code;
        head.supply_base_mV = k.supply_base_mV; // the power-on wiper adds 2.56 V
        ModuleRig r(head);
        ASSERT_TRUE(r.boot());
        EXPECT_EQ(r.ch().LED_DAC_offset, k.offset);
        EXPECT_EQ(r.ch().Ext_DAC_offset, k.offset);
        EXPECT_EQ(r.b().led.calibrating, 0);
        const sim::ModuleOutputs o = r.m.outputs();
        EXPECT_EQ(o.led_dac, k.offset);
        EXPECT_TRUE(o.led_drive) << "the drive stays enabled";
        EXPECT_EQ(o.led_position, 1);
        EXPECT_EQ(o.led_current_mA, k.rest_mA);
        // The tables are rebuilt with the offset found, whatever the
        // controller later sends.
        EXPECT_EQ(r.b().led.LED_DACVals[0], k.offset);
        EXPECT_EQ(r.b().led.Ext_DACVals[0], k.offset);
    }
}

// A module on a head that never conducts, so the search runs its whole
// range (about 420 ms), is given `line` in the middle of it; returns what
// it answered.
std::string sent_during_the_search(ModuleRig& r, const std::string& line) {
    r.m.hold_reset(false);
    r.world.run_for(100 * kMillisecond);
    EXPECT_EQ(r.b().led.calibrating, 1);
    r.m.peer().take_text();
    r.m.peer().send(line);
    r.world.run_for(50 * kMillisecond);
    return r.m.peer().take_text();
}

sim::LedHeadConstants never_conducts() {
    sim::LedHeadConstants never;
    never.conduction_code = 5000;
    return never;
}

TEST(Startup, CommandsDuringTheSearchAreDroppedExceptSelection) {
    ModuleRig r(never_conducts());
    EXPECT_EQ(sent_during_the_search(r, "CAI50 CAN CBS XAMPS:0=15\r"), "");
    EXPECT_EQ(r.ch().LED_level, 0);
    EXPECT_EQ(r.ch().flags, backend::CH_LED_SEL);
    EXPECT_EQ(r.ch().LED_chan, 'B');
    // The setting is stored, but no table is rebuilt while the search runs;
    // the rebuild at its end takes it with the offset found, 598:
    // 1.5 x 80 x 3.7 = 444 codes above it at entry 1000.
    EXPECT_EQ(r.ch().LED_amps, 1.5f);
    EXPECT_EQ(r.b().led.LED_DACVals[1000], 894);
    ASSERT_TRUE(r.world.run_until([&] { return r.b().led.calibrating == 0; }, 2 * kSecond));
    EXPECT_EQ(r.b().led.LED_DACVals[1000], 598 + 444 + 2);
}

class Link : public Module {
  protected:
    // Bytes reaching the USART back to back, before the lower half can run.
    void burst(const std::string& bytes) {
        for (char c : bytes) rig.m.usart1().on_byte(static_cast<std::uint8_t>(c));
    }
};

TEST_F(Link, ByteBitSevenClearedAndControlBytesDropped) {
    EXPECT_EQ(type(std::string("\xC3") + "AN\r"), "CA000N\n") << "0xC3 arrives as 'C'";
    EXPECT_EQ(type("CB\tF\r"), "CB000F\n") << "the TAB never reaches the scanner";
    EXPECT_EQ(type("CCN\n"), "CC000N\n") << "LF ends a line like CR";
}

TEST_F(Link, AFullInterruptRingDropsTheNewestBytes) {
    // 31 bytes fill the ring; the rest of the burst is lost, not what waits.
    burst("CAI20" + std::string(26, ' ') + "CBI30\r");
    EXPECT_EQ(b().link.u1_Rx_dropped, 6u);
    rig.world.run_for(20 * kMillisecond);
    EXPECT_EQ(type("\r"), "CA020F\n");
    EXPECT_EQ(ch().LED_level, 20);
}

// Lines that arrive together: the first line end wakes the Comms task, and
// that wake-up, clearing the event when the task runs, uses up the line ends
// that came with it. The task takes one line per wake-up, so each further
// line waits one Comms time-out (100 ms).
TEST_F(Link, LinesArrivingTogetherAreTakenOneTimeOutApart) {
    for (const char* burst_text : {"CAN\rCBF\r", "CAN\rCBF\rCCN\r"}) {
        SCOPED_TRACE(burst_text);
        burst(burst_text);
        rig.world.run_for(400 * kMillisecond);
        const std::vector<sim::Peer::Line> lines = rig.m.peer().take_lines();
        const std::vector<std::string> want = {"CA000N", "CB000F", "CC000N"};
        const std::size_t n = std::string_view(burst_text).size() / 4;
        ASSERT_EQ(lines.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(lines[i].text, want[i]);
            if (i == 0) continue;
            const Nanos apart = lines[i].end - lines[i - 1].end;
            EXPECT_GE(apart, 99 * kMillisecond) << i;
            EXPECT_LE(apart, 101 * kMillisecond) << i;
        }
    }
}

TEST_F(Link, TextQueuedWhileTheDmaSendsWaitsForTheTickerKick) {
    ch().Ext_chan = 'E';
    rig.m.peer().send("C?\r");
    rig.world.run_for(100 * kMillisecond);
    const auto& got = rig.m.peer().received();
    ASSERT_GE(got.size(), 56u);
    const std::size_t first = got.size() - 56;
    std::string text;
    for (std::size_t i = first; i < got.size(); ++i) text += static_cast<char>(got[i].byte);
    EXPECT_EQ(text, "C?000F\nC?000F\nC?000F\nC?000F\nCE000F\nCE000F\nCE000F\nCE000F\n");
    // The first line goes out at once; the rest waits in the ring for the
    // Ticker's kick, at most eight passes later, and then leaves in one run.
    const Nanos frame = sim::LineTiming{}.frame_time();
    const Nanos gap = got[first + 7].at - got[first + 6].at;
    EXPECT_GT(gap, frame);
    EXPECT_LE(gap, 8 * kMillisecond + frame);
    for (std::size_t i = first + 8; i < got.size(); ++i)
        EXPECT_EQ(got[i].at - got[i - 1].at, frame) << "byte " << i - first;
}

} // namespace
} // namespace backend_test

namespace backend_test {
namespace {

TEST(ResetLine, AResetRestartsTheImageAndKeepsTheBoard) {
    ModuleRig r;
    ASSERT_TRUE(r.boot());
    r.type("CAI50\rCAN\r");
    r.world.run_for(2 * kSecond); // the regulation writes the potentiometer
    const std::optional<std::uint8_t> wiper = r.m.outputs().digipot;
    ASSERT_TRUE(wiper.has_value());
    const double head_C = r.m.outputs().temperatures_C.led;
    ASSERT_GT(head_C, 25.5);

    r.m.hold_reset(true);
    EXPECT_FALSE(r.m.running());
    sim::ModuleOutputs held = r.m.outputs();
    EXPECT_FALSE(held.led_drive);
    EXPECT_EQ(held.led_current_mA, 0.0);
    EXPECT_EQ(held.digipot, wiper) << "the chip on the board keeps its wiper";
    r.m.peer().send("CAN\r"); // nobody listens while the MCU is held
    r.world.run_for(100 * kMillisecond);
    EXPECT_EQ(r.m.peer().take_text(), "");

    r.m.hold_reset(false);
    r.world.run_for(300 * kMillisecond);
    EXPECT_EQ(r.m.peer().take_text().substr(0, 5), "CSS?\n") << "a fresh start-up";
    EXPECT_EQ(r.ch().LED_level, 0);
    EXPECT_EQ(r.ch().LED_chan, '?');
    EXPECT_NEAR(r.m.outputs().temperatures_C.led, head_C, 0.5) << "the head stays warm";

    r.m.power_cycle();
    EXPECT_FALSE(r.m.outputs().digipot.has_value()) << "no write since power-up";
    EXPECT_EQ(r.m.head().wiper(), 128);
}

TEST(ResetLine, TheLinkStaysAttachedAcrossResets) {
    sim::World world;
    sim::Peer far(world.clock()); // stands where a controller's USART would
    sim::BackendMachine m(world);
    m.attach_link(far.tx_lane(), far);
    m.hold_reset(false);
    world.run_for(6 * kSecond);
    EXPECT_NE(far.take_text().find("XFW_BAK:?=1.0.250\n"), std::string::npos);
    EXPECT_EQ(m.peer().take_text(), "") << "the machine's own peer is off the link";
    m.hold_reset(true);
    m.hold_reset(false);
    world.run_for(300 * kMillisecond);
    far.take_text();
    far.send("CBI10\r");
    world.run_for(100 * kMillisecond);
    EXPECT_EQ(far.take_text(), "CB010F\n");
}

} // namespace
} // namespace backend_test

namespace backend_test {
namespace {

// The filters start from 0, which reads as a hot sensor, so on every start
// each temperature falls through its fan band to ambient: the supply and the
// sink enter theirs (below 900) together, the LED head its own (below 600)
// later, and all three leave below 300 together. Each change of the request
// bits is a line, sent before any controller line has given the module a
// letter; the controller runs its fan for at least 10 s on it.
TEST(Startup, EveryStartAsksForTheFanAndWithdrawsIt) {
    ModuleRig r;
    r.m.hold_reset(false);
    ASSERT_TRUE(r.world.run_until([&] { return r.b().ticker.Started != 0; }, 7 * kSecond));
    const std::string text = r.m.peer().take_text();
    std::string fan;
    for (std::string::size_type at = text.find("F?"); at != std::string::npos;
         at = text.find("F?", at + 1))
        fan += text.substr(at, 4);
    EXPECT_EQ(fan, "F?N\rF?N\rF?F\r");
    EXPECT_EQ(r.b().led.Fan_RQ, 0);
}

} // namespace
} // namespace backend_test

namespace backend_test {
namespace {

// While the search runs, a position command is dropped (the search keeps
// position 1), while a level-with-state command still sets the on flag: only
// its level is dropped.
TEST(Startup, DuringTheSearchThePositionIsKeptAndTheStateFlagIsSet) {
    ModuleRig r(never_conducts());
    EXPECT_EQ(sent_during_the_search(r, "LED2\rCA050N\r"), "");
    EXPECT_EQ(r.m.outputs().led_position, 1);
    EXPECT_EQ(r.ch().flags, backend::CH_LED_ON);
    EXPECT_EQ(r.ch().LED_level, 0);
}

// PA12 goes low when the LED is switched on, also when something else left
// it high.
TEST_F(Module, SwitchingOnDrivesTheLedOnLineLow) {
    EXPECT_TRUE(rig.m.outputs().led_on_line);
    rig.m.gpio().write(backend::pins::LedOnLine, true);
    ASSERT_FALSE(rig.m.outputs().led_on_line);
    EXPECT_EQ(type("CAI10\r"), "CA010F\n");
    EXPECT_FALSE(rig.m.outputs().led_on_line) << "a level alone leaves it";
    EXPECT_EQ(type("CAN\r"), "CA010N\n");
    EXPECT_TRUE(rig.m.outputs().led_on_line);
}

} // namespace
} // namespace backend_test
