// The Backend task in a whole controller: lines typed by the modules on
// their links, what they change and who hears of it.
#include "hk_fixture.hpp"

namespace c7k_hk_test {
namespace {

// Each test starts on a settled controller whose start-up traffic has been thrown away, so the
// lines it reads are reactions to its own module messages.
class ModuleLink : public HkMachine {
  protected:
    void SetUp() override { boot_settled(); }

    // A module sends a line; every answer has time to come out.
    void module_says(C7kSerial s, const char* line) {
        m.peer(s).send(line);
        m.run_for(150 * kMillisecond);
    }
    // Index 0 to 3 is channel A to D and 4 to 7 is E to H, so H on module D's link is 7.
    bool on(int idx) { return c().chans.is_on(idx); }
};

TEST_F(ModuleLink, TriggerStatusSetsTheChannelAndEveryLiveHostPortHears) {
    module_says(C7kSerial::chan_a, "TAN\r");
    EXPECT_TRUE(on(0));
    EXPECT_EQ(lines(C7kSerial::pod), Lines{"CSSAXN020"});
    EXPECT_TRUE(lines(C7kSerial::v24).empty()) << "V24 is not live";
    EXPECT_TRUE(lines(C7kSerial::chan_a).empty()) << "the module is not answered";

    module_says(C7kSerial::chan_d, "THN\r");
    ASSERT_TRUE(on(7));
    // Switching H on was announced as well; without this the pod would show two lines below
    // instead of one.
    forget();
    module_says(C7kSerial::chan_d, "THF\r");
    EXPECT_FALSE(on(7));
    // Reading the lines takes them from the peer, so they are kept here for both checks.
    const Lines pod = lines(C7kSerial::pod);
    ASSERT_EQ(pod.size(), 1u);
    EXPECT_EQ(pod[0].substr(0, 6), "CSSHXF");

    // Announced even when nothing changed.
    module_says(C7kSerial::chan_a, "TAN\r");
    EXPECT_EQ(lines(C7kSerial::pod), Lines{"CSSAXN020"});
}

TEST_F(ModuleLink, StatusLineIsIgnoredButOnOffMessageIsObeyed) {
    module_says(C7kSerial::chan_a, "CA050N\r");
    EXPECT_FALSE(on(0));
    EXPECT_TRUE(lines(C7kSerial::pod).empty());

    module_says(C7kSerial::chan_a, "CAN\r");
    EXPECT_TRUE(on(0));
    EXPECT_EQ(lines(C7kSerial::pod), Lines{"CSSAXN020"});
}

// The letter in the message picks the channel, not the link it came on: module B's link switches A
// here. The announcements follow the order of the messages.
TEST_F(ModuleLink, TwoMessagesInOneLineBothCount) {
    module_says(C7kSerial::chan_b, "TANTBN\r");
    EXPECT_TRUE(on(0));
    EXPECT_TRUE(on(1));
    EXPECT_EQ(lines(C7kSerial::pod), (Lines{"CSSAXN020", "CSSBXN020"}));
}

struct FanCase {
    const char* line;
    bool starts;
};

class ModuleFan : public ModuleLink, public ::testing::WithParamInterface<FanCase> {};

TEST_P(ModuleFan, OnlyAnOnRequestWithAChannelOrNoLetterStartsTheFan) {
    ASSERT_FALSE(m.gpio().output_level(pins::FanOut));
    module_says(C7kSerial::chan_c, GetParam().line);
    EXPECT_EQ(m.gpio().output_level(pins::FanOut), GetParam().starts);
    if (GetParam().starts) {
        // The 150 ms wait lets one or two Housekeeping passes of about 100 ms go by, and each may
        // have counted the timer down, so only a lower bound is checked.
        EXPECT_GE(c().hk.fan_timer, 97);
    } else {
        EXPECT_EQ(c().hk.fan_timer, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, ModuleFan,
                         ::testing::Values(FanCase{"FAN\r", true}, FanCase{"F?N\r", true},
                                           FanCase{"FSN\r", false}, FanCase{"FAF\r", false}));

TEST_F(ModuleLink, TemperatureNeedsAChannelLetter) {
    module_says(C7kSerial::chan_a, "TL?=300\r");
    // A reading without a letter must not fall back to the sender's channel or land on another
    // one, so the four module channels are checked.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c().chans.Channel_data[k].lam_temp, 0);
    module_says(C7kSerial::chan_a, "TLA=300\r");
    EXPECT_EQ(c().chans.Channel_data[0].lam_temp, 300);
    // Two readings share one line, and the second must survive the cutting of the first number at
    // the space behind it.
    module_says(C7kSerial::chan_b, "TVB=1234 TSB=456\r");
    EXPECT_EQ(c().chans.Channel_data[1].volts, 1234);
    EXPECT_EQ(c().chans.Channel_data[1].sink_temp, 456);
}

// Module D's link reports for letter B, and the text lands in slot 1 counted from A, not in D's
// slot 3.
TEST_F(ModuleLink, FirmwareTextOfAnyModuleIsStoredUnderItsLetter) {
    module_says(C7kSerial::chan_d, "XFW_BAK:B=1.0.250\r");
    EXPECT_STREQ(c().reports.report_field(controller7k::Reports::kModuleFirmware + 1), "1.0.250");
    m.peer(C7kSerial::v24).send("XVER\r");
    m.run_for(200 * kMillisecond);
    const Lines v24 = lines(C7kSerial::v24);
    // The version report has other lines too, so the stored text is searched for rather than
    // expected at a fixed place.
    EXPECT_NE(std::find(v24.begin(), v24.end(), "XFW_BAK:B=1.0.250"), v24.end());
}

TEST_F(ModuleLink, ReadRequestIsAnsweredOnItsOwnLinkOnly) {
    module_says(C7kSerial::chan_c, "XREAD\r");
    EXPECT_EQ(lines(C7kSerial::chan_c), (Lines{"XFW_VER=1.3.33", "XHW_VER=2"}));
    // The answer on C's link was taken by the check above, so this loop covers that link too and
    // would find a surplus line there.
    for (C7kSerial s : kAllSerial) EXPECT_TRUE(lines(s).empty());
}

// A module that has been reset on its own asks for its state; it receives
// its LED's data block and its short CSS line, as after a controller start.
// On a fresh unit each light path holds position 0 of its channel (records
// 0, 4, 8, 12): curve 3, and 2.8 A on record 0, 4.0 A on the others.
TEST_F(ModuleLink, StateRequestAfterAModuleResetIsAnswered) {
    struct Case {
        C7kSerial link;
        int channel;
        bool lit;
        Lines answer;
    };
    const Case cases[] = {
        {C7kSerial::chan_a, 0, false, {"LED0", "XLIN:0=3", "XAMPS:0=28", "CSSAXF020EXF020"}},
        {C7kSerial::chan_b, 1, true, {"LED0", "XLIN:0=3", "XAMPS:0=40", "CSSBXN020FXF020"}},
        {C7kSerial::chan_c, 2, false, {"LED0", "XLIN:0=3", "XAMPS:0=40", "CSSCXF020GXF020"}},
        {C7kSerial::chan_d, 3, true, {"LED0", "XLIN:0=3", "XAMPS:0=40", "CSSDXN020HXF020"}},
    };
    // The cases share one controller and B stays lit after its turn. That does not disturb the
    // later ones, because each answer names only the module's own pair, such as C and G.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.channel);
        if (k.lit) {
            // The module switches its channel on by its own trigger status.
            module_says(k.link,
                        (std::string("T") + static_cast<char>('A' + k.channel) + "N\r").c_str());
            // Switching on is announced to the live pod; left there, that line would fail the
            // silence check below.
            forget();
        }
        module_says(k.link, "CSS?\r");
        EXPECT_EQ(lines(k.link), k.answer);
        for (C7kSerial s : kAllSerial) EXPECT_TRUE(lines(s).empty());
    }
}

TEST_F(ModuleLink, LinesAreDroppedWhileTheFactorySettingsAreRestored) {
    c().settings.erase_EEPROM = 1;
    // Each message would leave a different trace: a lit channel, a running fan, a stored reading
    // and an answer on the link. The checks below look for each of them.
    module_says(C7kSerial::chan_a, "TAN\rFAN\rTLA=300\rXREAD\r");
    EXPECT_FALSE(on(0));
    EXPECT_FALSE(m.gpio().output_level(pins::FanOut));
    EXPECT_EQ(c().chans.Channel_data[0].lam_temp, 0);
    for (C7kSerial s : kAllSerial) EXPECT_TRUE(lines(s).empty());

    c().settings.erase_EEPROM = 0;
    // The same message works once the flag is cleared, so it was the flag that held it back
    // before.
    module_says(C7kSerial::chan_a, "TAN\r");
    EXPECT_TRUE(on(0));
}

// ---------------------------------------------------------------- start-up

TEST_F(HkMachine, EveryModuleReceivesTheVersionReportAtStart) {
    // The settled boot of the other tests would throw away the very traffic looked at here, so the
    // controller is only powered on and booted.
    power_on_watched();
    ASSERT_TRUE(m.boot());
    // Long enough for the short CSS line, which follows the supplies by 300 ms and closes the
    // start-up traffic to a module.
    m.run_for(2 * kSecond);
    const char* const css[4] = {"CSSAXF020EXF020", "CSSBXF020FXF020", "CSSCXF020GXF020",
                                "CSSDXF020HXF020"};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Lines got = lines(kChannelSerial[k]);
        // Eight version lines and the CSS line behind them. An exact count also catches a report
        // sent twice.
        ASSERT_EQ(got.size(), 9u);
        EXPECT_EQ(got[8], css[k]);
        EXPECT_EQ(Lines(got.begin(), got.begin() + 8),
                  (Lines{"XFW_VER=1.3.33", "XHW_VER=2", "XDATA_VER=1.0",
                         "XPOD_FW=", "XFW_BAK:A=", "XFW_BAK:B=", "XFW_BAK:C=", "XFW_BAK:D="}));
    }
}

} // namespace
} // namespace c7k_hk_test
