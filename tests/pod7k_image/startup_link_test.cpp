// Start-up, the poll, the link and the whole pod against a scripted controller.
#include <fstream>

#include "pod_rig.hpp"

namespace pod_test {
namespace {

constexpr Nanos kFrame = sim::LineTiming{}.frame_time();

// Pause_ms(n) from a wake-up at t ends at t + n - 1: the Ticker wakes at
// 999 ms, sends each poll line 99 ms after the one before, and waits 999 ms
// after the last; a cycle is 4 x 99 + 999 = 1395 ms.
TEST(PodStartup, PollsUntilTheControllerAnswers) {
    PodRig r;
    r.run_for(3500 * kMillisecond);
    const std::vector<Sent> sent = r.take_sent();
    const char* lines[4] = {"XREAD\r", "LAMBDAS\r", "CSS?\r", "V?\r"};
    ASSERT_EQ(sent.size(), 8u);
    for (int cycle = 0; cycle < 2; ++cycle)
        for (int k = 0; k < 4; ++k) {
            const Sent& s = sent[cycle * 4 + k];
            EXPECT_EQ(s.text, lines[k]);
            const Nanos queued = (999 + 99 * (k + 1) + 1395 * cycle) * kMillisecond;
            EXPECT_EQ(s.at, queued + static_cast<Nanos>(s.text.size()) * kFrame) << s.text;
        }
    EXPECT_EQ(r.pod().Init_Flags, pod7k::kSystemStarted | pod7k::kSplashVisible);
}

TEST(PodStartup, AStateReportInACycleEndsThePollAfterThatCycle) {
    PodRig r;
    r.run_for(1200 * kMillisecond); // XREAD and LAMBDAS are out
    r.controller("CSSAXF000BXF000CXF000DXF000\r");
    r.run_for(5 * kSecond);
    std::string all = r.take_text();
    EXPECT_EQ(all.find("XREAD\rLAMBDAS\rCSS?\rV?\r"), 0u);
    all.erase(0, 22);
    EXPECT_EQ(all.find("XREAD"), std::string::npos) << all;
    EXPECT_EQ(all.find("LAMBDAS"), std::string::npos) << all;
}

TEST(PodStartup, HardwareStrapsNameThePodHardware) {
    struct Case {
        std::uint8_t fitted;
        const char* hw;
    };
    for (const Case& c :
         {Case{0x0, "0"}, Case{0x1, "1"}, Case{0x3, "3"}, Case{0x5, "?"}, Case{0xF, "?"}}) {
        PodRig r;
        r.m.set_straps(c.fitted);
        r.m.power_cycle();
        r.run_for(10 * kMillisecond);
        EXPECT_STREQ(r.pod().Pod_HW, c.hw) << int{c.fitted};
    }
}

TEST(PodStartup, BacklightStartsAtFifteenPercentAndStacksAreGuarded) {
    PodRig r;
    r.run_for(100 * kMillisecond);
    EXPECT_DOUBLE_EQ(r.m.backlight_percent(), 15.0);
    EXPECT_EQ(r.m.contrast_percent(), 50);
    r.link_up();
    EXPECT_TRUE(r.pod().IRQ_Lower_task.guard_intact());
    EXPECT_TRUE(r.pod().Main_cpu_task.guard_intact());
    EXPECT_TRUE(r.pod().Ticker_task.guard_intact());
    EXPECT_TRUE(r.pod().Display_task_slot.guard_intact());
    EXPECT_TRUE(r.pod().Button_task.guard_intact());
    EXPECT_FALSE(r.m.kernel().halted());
}

// The machine's link can end on any serial end, and stays there across a
// power cycle: an instrument puts the controller's pod port there.
TEST(PodMachine, TheLinkEndsWhereTheOwnerConnectsIt) {
    PodRig r;
    sim::Peer other(r.world.clock());
    r.m.connect(sim::SerialEnd{other.tx_lane(), other});
    r.run_for(1200 * kMillisecond);
    EXPECT_EQ(other.take_text(), "XREAD\rLAMBDAS\r");
    r.m.power_cycle();
    r.run_for(1200 * kMillisecond);
    EXPECT_EQ(other.take_text(), "XREAD\rLAMBDAS\r");
    other.send("CSSASN010BXF000CXF000DXF000\r");
    r.run_for(100 * kMillisecond);
    EXPECT_EQ(r.mirror().Channel_data[0].level, 10);
    EXPECT_EQ(r.take_text(), "");
    // Back to the test peer: the cycle under way ends with "V?" at 1395 ms.
    r.m.connect(std::nullopt);
    r.run_for(2 * kSecond);
    EXPECT_EQ(other.take_text(), "CSS?\r");
    EXPECT_EQ(r.take_text(), "V?\r");
    // Keys held and straps survive the power cycle; the glass is light while unpowered.
    r.m.press(5);
    r.m.power_off();
    EXPECT_TRUE(r.m.held(5));
    EXPECT_EQ(r.m.glass_hex()[0], std::string(60, '0'));
    EXPECT_EQ(sim::Pod7kMachine::key_by_name("OnOff"), 7);
    EXPECT_EQ(sim::Pod7kMachine::key_by_name("Pre_LH3"), 3);
    EXPECT_EQ(sim::Pod7kMachine::key_by_name("Settings"), 41);
    EXPECT_EQ(sim::Pod7kMachine::key_by_name("button_White"), -1);
}

TEST(PodLink, BytesAreCleanedAndLineEndsAreAlike) {
    PodRig r;
    r.link_up();
    // The top bit is cleared (0xC1 becomes 'A'), LF ends a line like CR, a
    // TAB vanishes, and an empty line changes nothing.
    r.controller(std::string("C\xC1+\nCB\t+\r\r\nCC+\r"));
    EXPECT_EQ(r.mirror().Channel_data[0].level, 21);
    EXPECT_EQ(r.mirror().Channel_data[1].level, 21);
    EXPECT_EQ(r.mirror().Channel_data[2].level, 21);
}

TEST(PodLink, ALongLineIsScannedInPiecesAndTheRingKeepsServing) {
    PodRig r;
    r.link_up();
    // 126 filler bytes put "CA+" across the 127-byte cut: neither piece holds it.
    std::string line(126, 'z');
    line += "CA+CB+\r";
    r.controller(line);
    EXPECT_EQ(r.mirror().Channel_data[0].level, 20);
    EXPECT_EQ(r.mirror().Channel_data[1].level, 21);
    // 300 bytes arriving while the pod runs are all taken in time.
    r.controller(std::string(300, 'q') + "\rCC-\r");
    EXPECT_EQ(r.mirror().Channel_data[2].level, 19);
    EXPECT_EQ(r.pod().link.u3_Rx_overruns, 0u);
}

// The interrupt ring holds 255 unread bytes; the byte that would overwrite
// them is dropped and counted, the bytes already stored still arrive.
TEST(PodLink, AFullInterruptRingLosesTheNewestByte) {
    PodRig r;
    r.link_up();
    pod7k::Link& link = r.pod().link;
    // The interrupt runs 300 times before the IRQ-Lower task gets a turn.
    for (int i = 0; i < 300; ++i) {
        r.m.usart().on_byte(i < 296 ? 'x' : "\rCA+"[i - 296]);
        pod7k::Link::USART3_IRQHandler(&link);
    }
    EXPECT_EQ(link.u3_Rx_overruns, 300u - 255u);
    r.run_for(50 * kMillisecond);
    EXPECT_EQ(r.mirror().Channel_data[0].level, 20); // "CA+" was among the lost bytes
    r.controller("\rCA+\r");
    EXPECT_EQ(r.mirror().Channel_data[0].level, 21);
}

TEST(PodLink, TheTransmitRingDropsWhatDoesNotFitAndWrapsInChunks) {
    PodRig r;
    r.link_up();
    velk::stream_io& s = r.pod().link.usart3_io;
    // 1100 bytes of answers in one go: the ring takes 1023, keeps one byte free.
    std::string many;
    for (int i = 0; i < 110; ++i) many += "C?";
    r.controller(many + "\r", 2 * kSecond);
    const std::string sent = r.take_text();
    EXPECT_LE(sent.size(), 1023u + 7u * 8u);
    EXPECT_GT(r.pod().link.wrap_count, 0u);
    EXPECT_EQ(s.tx.size, s.tx.free);
    // Every status line that went out is whole.
    for (std::size_t at = 0; at + 7 <= sent.size(); at += 7) {
        EXPECT_EQ(sent[at], 'C');
        EXPECT_EQ(sent[at + 6], '\n');
    }
}

// The whole pod against a scripted controller: black glass while the chips
// load, the splash for at least 3 s and until the state report, then the
// White-mode screen with the controller's labels and levels; keys become
// host commands.
TEST(PodScripted, StartUpToWhiteModeAndKeysBecomeCommands) {
    PodRig r;
    auto dark_pixels = [&] {
        int n = 0;
        for (const auto& row : r.m.glass())
            for (auto px : row) n += px;
        return n;
    };
    r.run_for(300 * kMillisecond);
    EXPECT_EQ(dark_pixels(), 240 * 64) << "all pixels on while the splash loads";
    r.run_for(2000 * kMillisecond); // 0.6 s of blocks and 1.5 s: the splash shows
    const int splash = dark_pixels();
    EXPECT_GT(splash, 500);
    EXPECT_LT(splash, 240 * 64 / 2);
    EXPECT_TRUE(r.pod().Init_Flags & pod7k::kSplashVisible);

    EXPECT_EQ(r.take_text(), "XREAD\rLAMBDAS\rCSS?\rV?\r") << "the poll until an answer";
    r.controller("XMODEL=qV-7160\rLAM:A:385\rLAM:B:470\rLAM:C:525\rLAM:D:630\r");
    r.controller("CSSASN050BXF020CSF075DXF000\r\n");
    r.run_for(2 * kSecond);
    EXPECT_EQ(dark_pixels(), splash) << "the splash stays 3 s";
    r.take_sent();
    ASSERT_TRUE(
        r.run_until([&] { return (r.pod().Init_Flags & pod7k::kDisplayLive) != 0; }, 3 * kSecond));
    r.run_for(1500 * kMillisecond);
    EXPECT_EQ(r.take_text(), "PRESET:0\rPRESET:0\r");
    EXPECT_EQ(r.pod().buttons.Pod_Mode, pod7k::kModeWhite);
    EXPECT_TRUE(r.m.indicators()[0]);
    EXPECT_TRUE(r.m.indicators()[1]);

    // The glass equals the frame buffer now.
    const auto glass = r.m.glass();
    const auto& frame = r.pod().display.frame;
    int differing = 0;
    for (int row = 0; row < 64; ++row)
        for (int x = 0; x < 240; ++x) differing += glass[row][x] != frame.pixel(x, 63 - row);
    EXPECT_EQ(differing, 0);
    std::ofstream(::testing::TempDir() + "pod_white_mode.txt") << [&] {
        std::string s;
        for (const auto& row : r.m.glass_text()) s += row + "\n";
        return s;
    }();
    EXPECT_TRUE(r.m.write_png(::testing::TempDir() + "pod_white_mode.png", 4));

    // Keys: On/Off toggles the selected channels, Up raises their level.
    r.tap(7);
    EXPECT_EQ(r.take_text(), "CSN\r");
    EXPECT_TRUE(r.m.indicators()[7]);
    r.tap(5);
    EXPECT_EQ(r.take_text(), "CS+\r");
    // The controller's report changes the screen: channel B on at 100.
    r.controller("CSSASN050BSN100CSF075DXF000\r", 1500 * kMillisecond);
    EXPECT_EQ(r.mirror().Channel_data[1].level, 100);
    const auto after = r.m.glass();
    EXPECT_EQ(after[63 - 55][149 + 5], 1) << "B's bar reaches y = 55";
}

} // namespace
} // namespace pod_test
