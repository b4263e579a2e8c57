// Start-up, the polls, the display's start-up, the link and the watchdog of
// pod5x against a scripted controller, in virtual time.
#include <algorithm>

#include "pod5x_rig.hpp"
#include "velk/task_slot.hpp"

namespace pod5x_test {
namespace {

constexpr Nanos kFrame = sim::LineTiming{}.frame_time();

std::string received_bytes(Pod5xRig& r) {
    std::string out;
    for (const auto& b : r.m.peer().received()) out += static_cast<char>(b.byte);
    return out;
}

// The ticker's polls by the second they are queued at: "XREAD" and "LAMS"
// at 500 ms, "V?" and "CSS?" when the splash ends (2.605 s: 10 display
// steps of power-up, 100 of waiting, 150 of splash, every other 5 ms tick),
// "CSS?" at seconds 5, 15 and 25 and "XREAD" at 31 of every 32.
TEST(Pod5xStartup, FirstWordsAndThePollsOverTwoMinutes) {
    Pod5xRig r;
    r.run_for(130 * kSecond);
    const std::string all = received_bytes(r);
    ASSERT_GE(all.size(), 26u);
    EXPECT_EQ(all.substr(0, 26), std::string("\r&PSU processor started.\r\0", 26));
    struct Poll {
        const char* text;
        int queued_ms;
    };
    const Poll polls[] = {
        {"XREAD\r", 500},   {"LAMS\r", 500},    {"V?\r", 2605},     {"CSS?\r", 2605},
        {"CSS?\r", 5000},   {"CSS?\r", 15000},  {"CSS?\r", 25000},  {"XREAD\r", 31000},
        {"CSS?\r", 37000},  {"CSS?\r", 47000},  {"CSS?\r", 57000},  {"XREAD\r", 63000},
        {"CSS?\r", 69000},  {"CSS?\r", 79000},  {"CSS?\r", 89000},  {"XREAD\r", 95000},
        {"CSS?\r", 101000}, {"CSS?\r", 111000}, {"CSS?\r", 121000}, {"XREAD\r", 127000}};
    std::vector<Sent> sent = r.take_sent();
    // The start text's two line ends come first, then its NUL starts the next.
    ASSERT_EQ(sent.size(), 2u + std::size(polls));
    sent[2].text.erase(0, 1);
    for (std::size_t k = 0; k < std::size(polls); ++k) {
        const Sent& s = sent[k + 2];
        EXPECT_EQ(s.text, polls[k].text) << k;
        const Nanos queued = polls[k].queued_ms * kMillisecond;
        // Out at once, behind at most the other line queued with it.
        EXPECT_GE(s.at, queued + static_cast<Nanos>(s.text.size()) * kFrame) << k;
        EXPECT_LE(s.at, queued + 12 * kFrame) << k;
    }
}

std::vector<std::uint8_t> commands_from(const sim::DisplayChip& chip, std::size_t from,
                                        std::size_t n) {
    const auto& c = chip.commands();
    return {c.begin() + static_cast<long>(std::min(from, c.size())),
            c.begin() + static_cast<long>(std::min(from + n, c.size()))};
}

std::vector<std::uint8_t> page_addresses(int column) {
    std::vector<std::uint8_t> out;
    for (int page = 0; page < 8; ++page)
        for (std::uint8_t b : {static_cast<std::uint8_t>(0xB0 + page), std::uint8_t{0x10},
                               static_cast<std::uint8_t>(column)})
            out.push_back(b);
    return out;
}

bool all_dark(const sim::Pod5xMachine& m) {
    for (const auto& row : m.glass())
        for (std::uint8_t px : row)
            if (px == 0) return false;
    return true;
}

bool all_light(const sim::Pod5xMachine& m) {
    for (const auto& row : m.glass())
        for (std::uint8_t px : row)
            if (px != 0) return false;
    return true;
}

TEST(Pod5xStartup, TheDisplayStartsInStepsThenShowsTheSplashThenTheScreen) {
    Pod5xRig r;
    const sim::DisplayChip& chip = r.m.display().chip();
    r.run_for(20 * kMillisecond);
    EXPECT_EQ(chip.commands(), (std::vector<std::uint8_t>{0xE2}));
    r.run_for(100 * kMillisecond);
    // contrast 50: (50 + 100) / 4 = 37 = 0x25.
    const std::vector<std::uint8_t> setup = {0xE2, 0xAE, 0xA2, 0xA0, 0xC0, 0x40, 0xA6, 0x25,
                                             0xA5, 0x2C, 0x81, 0x25, 0x2E, 0x2F, 0xF8, 0x00};
    EXPECT_EQ(commands_from(chip, 0, setup.size()), setup);
    EXPECT_EQ(commands_from(chip, setup.size(), 24), page_addresses(0)); // memory cleared
    EXPECT_EQ(commands_from(chip, setup.size() + 24, 1), (std::vector<std::uint8_t>{0xAF}));
    EXPECT_EQ(chip.data_bytes(), 8u * 128u);
    EXPECT_TRUE(all_dark(r.m)) << "all pixels on while the splash is not in memory";
    EXPECT_EQ(r.m.display().status_reads(), 0u);

    r.run_for(1000 * kMillisecond); // 1.12 s: the status read, then the splash
    EXPECT_EQ(r.m.display().status_reads(), 1u);
    EXPECT_EQ(commands_from(chip, setup.size() + 25, 1), (std::vector<std::uint8_t>{0xA4}));
    EXPECT_EQ(commands_from(chip, setup.size() + 26, 24), page_addresses(0));
    EXPECT_FALSE(all_dark(r.m));
    EXPECT_FALSE(all_light(r.m));
    EXPECT_FALSE(r.pod().display.live());

    // No controller: the pod leaves the splash anyway and pages go out one a step.
    r.run_for(1500 * kMillisecond);
    EXPECT_TRUE(r.pod().display.live());
    const std::uint64_t bytes = chip.data_bytes();
    r.run_for(80 * kMillisecond);
    EXPECT_EQ(chip.data_bytes() - bytes, 8u * 128u) << "a full screen every 80 ms";
}

TEST(Pod5xLink, NulsVanishLineFeedsEndLinesAndLongLinesComeInPieces) {
    Pod5xRig r;
    r.link_up();
    r.controller(std::string("CA\0I30\nCBI40\r\r", 14));
    EXPECT_EQ(r.mirror().Channel_data[0].level, 30);
    EXPECT_EQ(r.mirror().Channel_data[1].level, 40);
    // A line is scanned 63 characters at a time: "CAI50" after 63 fillers
    // lies whole in the second piece; across the cut it is in neither.
    r.controller(std::string(63, 'z') + "CAI50\r");
    EXPECT_EQ(r.mirror().Channel_data[0].level, 50);
    r.controller(std::string(61, 'z') + "CAI60\r");
    EXPECT_EQ(r.mirror().Channel_data[0].level, 50);
}

// A ring filled without a line end is read out in pieces rather than
// blocking the link for good; the bytes beyond it are lost and counted.
TEST(Pod5xLink, AFullRingWithoutALineEndDoesNotStopTheLink) {
    Pod5xRig r;
    r.link_up();
    r.controller(std::string(400, 'z'), 300 * kMillisecond);
    EXPECT_GT(r.pod().link.rx_lost, 0u);
    r.controller("\rCAI50\r");
    EXPECT_EQ(r.mirror().Channel_data[0].level, 50);
    EXPECT_EQ(r.pod().link.main_cpu_Rx_lines, 0u);
}

// Ten "C?" queries ask for 10 x 4 x 7 = 280 bytes at once: 256 fit the ring.
TEST(Pod5xLink, TextBeyondTheTransmitRingIsDropped) {
    Pod5xRig r;
    r.link_up();
    std::string queries;
    for (int k = 0; k < 10; ++k) queries += "C?";
    const std::size_t before = received_bytes(r).size();
    r.controller(queries + "\r", 200 * kMillisecond);
    const std::string out = received_bytes(r).substr(before);
    EXPECT_EQ(out.size(), 256u);
    EXPECT_EQ(out.substr(0, 28), "CA020F\nCB020F\nCC020F\nCD000F\n");
    EXPECT_EQ(r.pod().link.tx_dropped, 24u);
}

// The backlight duty is backlight / 3 of the timer's 20 steps; the display's
// contrast is (contrast + 100) / 4, sent only when that value changes.
TEST(Pod5xStartup, BacklightDutyAndContrastCodes) {
    Pod5xRig r;
    r.run_for(10 * kMillisecond);
    EXPECT_DOUBLE_EQ(r.m.backlight_percent(), 5.0); // 5 / 3 = 1 step
    r.link_up();
    struct Case {
        const char* line;
        double duty;
    };
    for (const Case& c : {Case{"VBL30\r", 50.0}, Case{"VBL-\r", 45.0}, Case{"VBL59\r", 95.0},
                          Case{"VBL60\r", 100.0}, Case{"VBL100\r", 100.0}, Case{"VBL101\r", 100.0},
                          Case{"VBL0\r", 0.0}}) {
        r.controller(c.line);
        EXPECT_DOUBLE_EQ(r.m.backlight_percent(), c.duty) << c.line;
    }
    const sim::DisplayChip& chip = r.m.display().chip();
    const auto contrast_commands = [&] {
        return std::count(chip.commands().begin(), chip.commands().end(), std::uint8_t{0x81});
    };
    struct Contrast {
        const char* line;
        std::uint8_t code;
        long commands;
    };
    for (const Contrast& c :
         {Contrast{"VCN0\r", 25, 2}, Contrast{"VCN3\r", 25, 2}, Contrast{"VCN100\r", 50, 3},
          Contrast{"VCN-\r", 49, 4}, Contrast{"VCN200\r", 49, 4}}) {
        r.controller(c.line);
        EXPECT_EQ(chip.contrast(), c.code) << c.line;
        EXPECT_EQ(contrast_commands(), c.commands) << c.line;
    }
}

// ---- the watchdog ----

TEST(Pod5xWatchdog, ATaskThatChecksInKeepsThePodRunning) {
    Pod5xRig r;
    r.link_up();
    r.run_for(30 * kSecond);
    EXPECT_EQ(r.m.starts(), 1);
    EXPECT_GE(r.pod().reboot_timer, 511);
    // The early warning came every 64 counts of 910 us and was answered.
    EXPECT_GT(r.m.watchdog().early_warnings(), 500u);
    EXPECT_GE(r.pod().WD_CR_LO, 0x40);
    EXPECT_LT(r.pod().WD_CR_LO, 0x7F);
    EXPECT_EQ(r.pod().WD_RST, 0);
}

// A task of the test's that sets the comms task's check-in bit again every
// tick stands for a comms task that no longer passes its loop. It runs below
// the comms task, so at any tick the bit is set again after the comms task
// has cleared it; nothing arrives on the link to wake the comms task between ticks.
struct StuckCheckIn {
    pod5x::Pod5x* pod;
    velk::TaskSlot<64> slot;
    static void code(void* self) {
        auto* s = static_cast<StuckCheckIn*>(self);
        board::CTL_TIME_t next = s->pod->ctl.ctl_get_current_time();
        for (;;) {
            s->pod->rendevous |= pod5x::kCheckInComms;
            next += 5;
            s->pod->ctl.ctl_timeout_wait(next);
        }
    }
};

TEST(Pod5xWatchdog, A512SecondSilenceOfOneTaskResetsThePodAndTheNextStartKnowsIt) {
    Pod5xRig r;
    r.link_up();
    StuckCheckIn stuck{&r.pod(), {}};
    velk::start_guarded_task(r.m.kernel(), stuck.slot, 2, &StuckCheckIn::code, &stuck, "stuck");
    const Nanos from = r.world.now();
    ASSERT_TRUE(r.run_until([&] { return r.m.starts() == 2; }, 520 * kSecond));
    // The reboot timer counts whole seconds of the ticker: 511 to 513 s.
    EXPECT_GE(r.world.now() - from, 511 * kSecond);
    EXPECT_LE(r.world.now() - from, 513 * kSecond);
    EXPECT_EQ(r.m.watchdog_resets(), 1);
    r.run_for(3 * kSecond);
    EXPECT_EQ(r.pod().WD_RST, 1);
    EXPECT_GE(r.pod().reboot_timer, 511);
    // A power cycle is no watchdog reset.
    r.m.power_cycle();
    r.run_for(10 * kMillisecond);
    EXPECT_EQ(r.pod().WD_RST, 0);
}

// A kernel error stops the pod; its early warning is then never answered and
// the window watchdog resets it within a count.
struct BadUnlock {
    pod5x::Pod5x* pod;
    velk::TaskSlot<64> slot;
    static void code(void* self) {
        auto* s = static_cast<BadUnlock*>(self);
        s->pod->ctl.ctl_mutex_unlock(&s->pod->link.main_cpu_tx_mutex);
        for (;;) s->pod->ctl.ctl_timeout_wait(s->pod->ctl.ctl_get_current_time() + 1000);
    }
};

TEST(Pod5xWatchdog, AHaltedPodIsResetByTheWatchdog) {
    Pod5xRig r;
    r.link_up();
    BadUnlock bad{&r.pod(), {}};
    velk::start_guarded_task(r.m.kernel(), bad.slot, 4, &BadUnlock::code, &bad, "bad");
    const Nanos from = r.world.now();
    ASSERT_TRUE(r.run_until([&] { return r.m.starts() == 2; }, 1 * kSecond));
    // At most 63 counts to the warning and one more.
    EXPECT_LE(r.world.now() - from, 64 * board::host::WatchdogModel::kCountPeriod);
    r.run_for(10 * kMillisecond);
    EXPECT_EQ(r.pod().WD_RST, 1);
    EXPECT_FALSE(r.m.kernel().halted());
}

// The whole pod against a scripted controller: it answers the pod's
// questions as a three-channel controller does, and takes the pod's
// commands into its own state, which it reports back.
class ScriptedController {
  public:
    explicit ScriptedController(Pod5xRig& r) : r_(r) {}
    std::vector<std::string> heard;
    void run_for(Nanos d) {
        for (Nanos t = 0; t < d; t += 10 * kMillisecond) {
            r_.run_for(10 * kMillisecond);
            for (const Sent& s : r_.take_sent()) answer(s.text);
        }
    }

  private:
    void answer(std::string line) {
        // The NUL after the start text.
        std::erase(line, '\0');
        heard.push_back(line);
        if (line == "XREAD\r") r_.m.peer().send("XMODEL=qV-530\rXSERIAL=530-17\rXFW_VER=3.1.4\r");
        if (line == "LAMS\r") r_.m.peer().send("LAM:A:405\rLAM:B:490\rLAM:C:590\r");
        if (line == "V?\r") r_.m.peer().send("VBL30\rVCN40\r");
        if (line.size() == 4 && line[0] == 'C' && line[1] >= 'A' && line[1] <= 'C') {
            Channel& ch = chans_[line[1] - 'A'];
            if (line[2] == 'S') ch.sel = 'S';
            if (line[2] == 'X') ch.sel = 'X';
            if (line[2] == 'N') ch.on = 'N';
            if (line[2] == 'F') ch.on = 'F';
            if (line[2] == '+' && ch.level < 100) ++ch.level;
            report();
        }
        if (line == "CSS?\r") report();
    }
    void report() {
        char text[40];
        std::snprintf(text, sizeof text, "CSSA%c%c%03dB%c%c%03dC%c%c%03d\r", chans_[0].sel,
                      chans_[0].on, chans_[0].level, chans_[1].sel, chans_[1].on, chans_[1].level,
                      chans_[2].sel, chans_[2].on, chans_[2].level);
        r_.m.peer().send(text);
    }
    struct Channel {
        char sel = 'X';
        char on = 'F';
        int level = 10;
    };
    Channel chans_[3];
    Pod5xRig& r_;
};

TEST(Pod5xScripted, StartUpScreenAndKeysAgainstAController) {
    Pod5xRig r;
    ScriptedController ctl(r);
    ctl.run_for(3 * kSecond);
    EXPECT_EQ(r.mirror().model_code(), 'C');
    EXPECT_STREQ(r.mirror().qVx_Serial, "530-17");
    EXPECT_STREQ(r.mirror().Channel_data[1].label, "\x0b"
                                                   "490");
    EXPECT_DOUBLE_EQ(r.m.backlight_percent(), 50.0);
    EXPECT_EQ(r.m.display().chip().contrast(), 35);
    // On, then channel B: the controller switches B on and says so.
    r.m.press(kOnOff);
    ctl.run_for(100 * kMillisecond);
    r.m.release(kOnOff);
    r.m.press(kChanB);
    ctl.run_for(100 * kMillisecond);
    r.m.release(kChanB);
    r.m.press(kBUp);
    ctl.run_for(100 * kMillisecond);
    r.m.release(kBUp);
    ctl.run_for(300 * kMillisecond);
    const std::vector<std::string> keys(ctl.heard.end() - 4, ctl.heard.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"CSN\r", "CBS\r", "CBN\r", "CB+\r"}));
    EXPECT_TRUE(r.mirror().Channel_data[1].on() && r.mirror().Channel_data[1].selected());
    EXPECT_EQ(r.mirror().Channel_data[1].level, 11);
    // The glass shows B's bar solid at level 11: 11 x 38 / 100 + 1 = 5 rows
    // from y 9 at x 45 to 81; A, off at level 10, is an outline whose top
    // row is y 12, so its middle is light at y 11.
    const auto glass = r.m.glass();
    EXPECT_EQ(glass[63 - 11][45], 1);
    EXPECT_EQ(glass[63 - 11][63], 1);
    EXPECT_EQ(glass[63 - 11][81], 1);
    EXPECT_EQ(glass[63 - 11][18], 0);
    EXPECT_EQ(glass[63 - 12][18], 1);
}

} // namespace
} // namespace pod5x_test
