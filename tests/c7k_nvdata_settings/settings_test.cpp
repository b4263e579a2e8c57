// The settings commands through the host and pod ports: LED installation,
// presets, labels, calibration bounds, display settings, options, port
// permissions and identity texts.
#include <algorithm>

#include "board7k.hpp"
#include "rig.hpp"

namespace nv_test {
namespace {

// Sends settings commands as text lines to the simulated ports and checks the lines sent back, the
// records in RAM and, where a change must last, the chip. The fixtures differ in their start:
// Settings and Display use an open factory unit, LockedSettings a locked one, and Calibration
// chooses per case. Each lets the start-up moves and writes finish first, so later lines and page
// writes come from the command under test. Reading a port's lines empties it, so a check sees what
// arrived since the last read. LED records are numbered 4 times the channel plus the position, so
// B2 is record 6.
class Settings : public Rig {
  protected:
    void SetUp() override {
        // The chip must be filled before the boot, which loads its records from there.
        store_unit();
        boot_and_settle();
    }
    // Lines of a port that start with `prefix`; the pod also hears live traffic.
    Lines starting(const Lines& all, const std::string& prefix) {
        Lines out;
        for (const auto& l : all)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    static bool contains_run(const Lines& all, const Lines& run) {
        // The run must appear without gaps, but other lines may come before or after it.
        return std::search(all.begin(), all.end(), run.begin(), run.end()) != all.end();
    }
};

// ------------------------------------------------------------ installation

TEST_F(Settings, LoadByLabelSwitchesTheChannelOffMovesAndTellsTheModule) {
    host("CBN");
    settle();
    ASSERT_TRUE(c().chans.is_on(1));
    // Drops what the switch-on sent, so the check for CB020F sees the lines of the load alone.
    forget();

    host("LOAD:470");
    settle();
    EXPECT_FALSE(c().chans.is_on(1));
    EXPECT_EQ(v24_lines(), Lines{"CB020F"}) << "the switch-off is announced to the requester";
    // The module is told the position within its own channel: record 5 is position 1 of channel B.
    // Its curve 3 and current 40 follow.
    EXPECT_TRUE(contains_run(lines(C7kSerial::chan_b), {"LED1", "XLIN:1=3", "XAMPS:1=40"}));
    // The record number changes when the load is accepted, before the LED has arrived.
    EXPECT_EQ(usr().led_of_chan[1], 5);
    // The requester's port bit is kept until the arrival is reported, which is how the report
    // finds its way back to V24.
    EXPECT_NE(c().settings.report_load[1] & controller7k::kV24, 0);

    // The requester hears the LED arrive.
    ASSERT_TRUE(m.run_until(
        [&] {
            for (const auto& l : m.peer(C7kSerial::v24).lines())
                if (l.text == "LAM:B:470") return true;
            return false;
        },
        10 * kSecond));
    // The bit is cleared with the report, or a later arrival would be announced to a port that had
    // not asked.
    EXPECT_EQ(c().settings.report_load[1] & controller7k::kV24, 0);
}

TEST_F(Settings, LoadOfAnUnknownLabelDoesNothing) {
    const controller7k::UsrData before = usr();
    host("LOAD:999");
    settle();
    EXPECT_TRUE(v24_lines().empty());
    EXPECT_TRUE(lines(C7kSerial::chan_a).empty());
    EXPECT_TRUE(lines(C7kSerial::chan_b).empty());
    EXPECT_EQ(std::memcmp(before.led_of_chan, usr().led_of_chan, sizeof before.led_of_chan), 0);
    // No port may be left waiting for an arrival that will never happen.
    for (auto set : c().settings.report_load) EXPECT_EQ(set, 0);
}

// ---------------------------------------------------------------- presets

TEST_F(Settings, PresetTakesPositionsLevelsAndFlagsButLeavesLabels) {
    host("XLABEL:A2=FOO");
    // A2 and B2 brought into the light path, given a level and a mode there.
    host("LOAD:FOO");
    host("LOAD:490");
    ASSERT_TRUE(m.run_until([&] { return usr().led_of_chan[0] == 2 && usr().led_of_chan[1] == 6; },
                            10 * kSecond));
    // led_of_chan changes before the LED arrives, so the wait above does not cover the movement.
    // These seconds give the positioners time to finish.
    m.run_for(5 * kSecond);
    host("CAI77");
    host("ANBN");
    settle();
    ASSERT_FLOAT_EQ(usr().led[2].level, 77.0f);
    // The level and mode now differ from what a preset sets; otherwise the checks after PRESET:2
    // would prove nothing.
    ASSERT_EQ(usr().led[6].led_flags, controller7k::led_flag::analogue);
    // Back to A0 and B0, so the preset has every position to take.
    host("LOAD:365");
    host("LOAD:460");
    ASSERT_TRUE(m.run_until([&] { return usr().led_of_chan[0] == 0 && usr().led_of_chan[1] == 4; },
                            10 * kSecond));
    m.run_for(5 * kSecond);
    forget();

    host("PRESET:2");
    settle();
    for (int k = 0; k < 4; ++k) {
        // Position 2 on each channel gives records 2, 6, 10 and 14.
        const int r = 4 * k + 2;
        EXPECT_EQ(usr().led_of_chan[k], r);
        // The flags are replaced, not merged: record 6 loses the analogue flag it was given above.
        EXPECT_EQ(usr().led[r].led_flags, controller7k::led_flag::selected) << r;
        EXPECT_FLOAT_EQ(usr().led[r].level, 20.0f) << r;
    }
    EXPECT_STREQ(usr().led[2].label, "FOO");
    // Channel C hears position 2, not its record number 10.
    EXPECT_TRUE(contains_run(lines(C7kSerial::chan_c), {"LED2", "XLIN:2=3", "XAMPS:2=40"}));
}

TEST_F(Settings, PresetEightDoesNothing) {
    const controller7k::UsrData before = usr();
    host("PRESET:8");
    settle();
    // Compares the whole user record, so a preset number out of range may not change even a level
    // or a flag.
    EXPECT_EQ(std::memcmp(&before, &usr(), sizeof before), 0);
    EXPECT_TRUE(lines(C7kSerial::chan_a).empty());
}

TEST_F(Settings, SavedPresetRestoresPositionsLevelsFlagsAndDisplay) {
    // A0 and B0 stand in the light path of a fresh unit.
    host("CAI33");
    host("TTLBN");
    host("CBS");
    settle();
    ASSERT_FLOAT_EQ(usr().led[0].level, 33.0f);
    ASSERT_EQ(usr().led[4].led_flags,
              controller7k::led_flag::ttl | controller7k::led_flag::selected);
    host("VBL70");
    settle();
    const Nanos t0 = m.now();
    host("PRESAV:3");
    m.run_for(3 * kSecond);
    // All five pages are written, not just those holding the values changed above.
    EXPECT_EQ(data_pages_since(t0), (std::vector<int>{2, 3, 4, 5, 6})) << "the whole user record";

    host("PRESET:1");
    host("VBL10");
    settle();
    ASSERT_EQ(usr().led_of_chan[0], 1);
    // After PRESET:1 channel A shows record 1, so record 0 is spoilt directly in RAM. Without
    // this, the old 33 would pass the check even if the preset restored no levels.
    usr().led[0].level = 1.0f;
    usr().led[4].led_flags = 0;

    // Removes the answer to VBL10, which would otherwise look like an announcement made by the
    // preset.
    forget();
    host("PRESET:3");
    settle();
    EXPECT_EQ(std::vector<int>(usr().led_of_chan, usr().led_of_chan + 4),
              (std::vector<int>{0, 4, 8, 12}));
    EXPECT_FLOAT_EQ(usr().led[0].level, 33.0f);
    EXPECT_EQ(usr().led[4].led_flags,
              controller7k::led_flag::ttl | controller7k::led_flag::selected);
    EXPECT_EQ(usr().backlight, 70);
    EXPECT_TRUE(starting(v24_lines(), "VBL").empty()) << "a preset does not announce the display";
}

// ----------------------------------------------------------------- labels

TEST_F(Settings, LabelIsStoredAndMulticastToLivePorts) {
    host("XLABEL:A0=UV365");
    settle();
    // A label of five characters fills its field and has no closing zero, so the length must be
    // given; reading it as a C string would run into the next field.
    EXPECT_EQ(std::string(usr().led[0].label, 5), "UV365");
    EXPECT_EQ(usr().led[0].reserved[0], 0) << "a full label is not terminated inside the record";
    // The stored label keeps five characters but the lines carry the first three, so UV365 is
    // announced as UV3.
    EXPECT_EQ(v24_lines(), Lines{"LAMBDA:A0=UV3"});
    EXPECT_EQ(starting(pod_lines(), "LAMBDA"), Lines{"LAMBDA:A0=UV3"});
    EXPECT_EQ(starting(lines(C7kSerial::chan_a), "LAMBDA"), Lines{"LAMBDA:A0=UV3"});

    host("XLABEL:B3=AB");
    settle();
    // The explicit length keeps the zeros in the expected text. A shorter label must clear the
    // rest of its field, or characters of the old one would remain.
    EXPECT_EQ(std::string(usr().led[7].label, 5), std::string("AB\0\0\0", 5));
}

// ------------------------------------------------------------ calibration

struct CalCase {
    const char* command;
    bool locked;
    // Index into the calibration table, 0 for A0 up to 15 for D3.
    int record;
    int amps, curve; // expected afterwards
    Lines reply;
    bool writes; // page 511 rewritten
};

class Calibration : public Rig, public ::testing::WithParamInterface<CalCase> {};

TEST_P(Calibration, BoundsAndLock) {
    const CalCase& k = GetParam();
    store_unit(k.locked ? 0 : 1);
    boot_and_settle();
    const Nanos t0 = m.now();
    host(k.command);
    m.run_for(2 * kSecond);
    EXPECT_EQ(v24_lines(), k.reply);
    EXPECT_EQ(sys().led_cal[k.record].amps, k.amps);
    EXPECT_EQ(sys().led_cal[k.record].curve, k.curve);
    // A refused command must not cause a write, not even one of unchanged data.
    EXPECT_EQ(data_pages_since(t0), k.writes ? std::vector<int>{511} : std::vector<int>{});
    const auto stored = chip_record<controller7k::SysData>(chip(), kSysAddress);
    EXPECT_EQ(stored.led_cal[k.record].amps, k.amps) << "on the chip";
    EXPECT_EQ(stored.led_cal[k.record].curve, k.curve) << "on the chip";
}

// The current may be 0 to 90, both included. A value of 91 is dropped without an answer, while a
// locked unit answers that the command is not available. Each case also names the value the
// command does not touch, such as curve 3 beside a new current.
INSTANTIATE_TEST_SUITE_P(
    Cases, Calibration,
    ::testing::Values(CalCase{"XAMPS:A0=91", false, 0, 28, 3, {}, false},
                      CalCase{"XAMPS:A0=90", false, 0, 90, 3, {}, true},
                      CalCase{"XAMPS:D3=0", false, 15, 0, 3, {}, true},
                      CalCase{"XLIN:B2=7", false, 6, 40, 7, {}, true},
                      CalCase{"XAMPS:A0=90", true, 0, 28, 3, {"Command not available"}, false},
                      CalCase{"XLIN:B2=7", true, 6, 40, 3, {"Command not available"}, false}));

// ----------------------------------------------------------- pod display

struct DisplayCase {
    const char* name;
    bool from_pod;
    const char* command;
    Lines to_requester; // when the requester is V24
    Lines to_pod;
    int backlight, contrast;
};

class Display : public Settings, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(Display, LinesAndStoredValue) {
    const DisplayCase& k = GetParam();
    const Nanos t0 = m.now();
    // The origin matters: the same command gives different lines depending on the port it came
    // from.
    k.from_pod ? from_pod(k.command) : host(k.command);
    settle();
    // Read once and filtered twice, because a second read would find the port empty.
    const Lines pod = pod_lines();
    Lines display = starting(pod, "VBL");
    // Contrast lines are added after the backlight lines, so their order relative to each other is
    // not checked.
    for (const auto& l : starting(pod, "VCN")) display.push_back(l);
    EXPECT_EQ(display, k.to_pod);
    EXPECT_EQ(v24_lines(), k.to_requester);
    EXPECT_EQ(usr().backlight, k.backlight);
    EXPECT_EQ(usr().contrast, k.contrast);
    // Every change of a display value is written, and only a change.
    m.run_for(2500 * kMillisecond);
    // A fresh unit has backlight 5 and contrast 40. Both values are on page 2, so a change of
    // either gives one write of that page.
    const bool changed = k.backlight != 5 || k.contrast != 40;
    EXPECT_EQ(data_pages_since(t0), changed ? std::vector<int>{2} : std::vector<int>{});
    const auto stored = chip_record<controller7k::UsrData>(chip(), kUsrAddress);
    EXPECT_EQ(stored.backlight, k.backlight) << "on the chip";
    EXPECT_EQ(stored.contrast, k.contrast) << "on the chip";
}

// A number is reduced modulo 256 before the range check: 300 becomes 44 and is accepted, while 101
// stays 101, is above 100 and is dropped without an answer. Setting a value from the host is
// answered to the host but not sent to the pod, unlike the plus and minus steps.
INSTANTIATE_TEST_SUITE_P(
    Cases, Display,
    ::testing::Values(
        DisplayCase{"BacklightUpFromPodIsSentTwice", true, "VBL+", {}, {"VBL006", "VBL006"}, 6, 40},
        DisplayCase{"BacklightUpFromHost", false, "VBL+", {"VBL006"}, {"VBL006"}, 6, 40},
        DisplayCase{"BacklightDownFromPod", true, "VBL-", {}, {"VBL004"}, 4, 40},
        DisplayCase{"BacklightDownFromHost", false, "VBL-", {"VBL004"}, {"VBL004"}, 4, 40},
        DisplayCase{"ContrastUpFromPodOnce", true, "VCN+", {}, {"VCN041"}, 5, 41},
        DisplayCase{"ContrastDownFromHost", false, "VCN-", {"VCN039"}, {"VCN039"}, 5, 39},
        DisplayCase{"SetBacklightFromHost", false, "VBL50", {"VBL050"}, {}, 50, 40},
        DisplayCase{"SetBacklightFromPod", true, "VBL50", {}, {}, 50, 40},
        DisplayCase{"SetBacklightModulo256", false, "VBL300", {"VBL044"}, {}, 44, 40},
        DisplayCase{"SetBacklightAboveRange", false, "VBL101", {}, {}, 5, 40},
        DisplayCase{"SetContrastTop", false, "VCN100", {"VCN100"}, {}, 5, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, BacklightStopsAtItsLimits) {
    host("VBL100");
    host("VBL+");
    host("VCN0");
    host("VCN-");
    settle();
    // A step at the limit changes nothing but is still answered with the present value.
    EXPECT_EQ(v24_lines(), (Lines{"VBL100", "VBL100", "VCN000", "VCN000"}));
    EXPECT_EQ(usr().backlight, 100);
    EXPECT_EQ(usr().contrast, 0);
    host("V?");
    settle();
    EXPECT_EQ(v24_lines(), (Lines{"VBL100", "VCN000"}));
}

// --------------------------------------------------------------- options

TEST_F(Settings, OptionsAnswerAndAreWrittenEvenWhenOutOfRange) {
    struct Case {
        const char* command;
        const char* answer;
        std::uint32_t options;
    };
    // The cases build on each other, so their order matters. From 0x0E, clearing bit 2 gives 0x0A
    // and setting bit 0 gives 0x0B; option 12 changes nothing and is answered OFF; setting bit 2
    // again gives 0x0F.
    const Case cases[] = {
        {"OPTION:2=OFF", "OPTION:2=OFF", 0x0A},
        {"OPTION:0=ON", "OPTION:0=ON", 0x0B},
        {"OPTION:12=ON", "OPTION:12=OFF", 0x0B},
        {"OPTION:2=ON", "OPTION:2=ON", 0x0F},
    };
    for (const Case& k : cases) {
        const Nanos t0 = m.now();
        host(k.command);
        m.run_for(2500 * kMillisecond);
        EXPECT_EQ(v24_lines(), Lines{k.answer}) << k.command;
        EXPECT_EQ(usr().options, k.options) << k.command;
        // The options are on page 6, and the refused option 12 marks that page as well.
        EXPECT_EQ(data_pages_since(t0), std::vector<int>{6}) << k.command;
        EXPECT_EQ(chip_record<controller7k::UsrData>(chip(), kUsrAddress).options, k.options)
            << k.command << " on the chip";
    }
}

// ------------------------------------------------------ port permissions

TEST_F(Settings, PodInputCanBeClosedAndOpenedByAHost) {
    host("PORT:P=OFF");
    settle();
    EXPECT_EQ(v24_lines(), Lines{"PORT:P=OFF"});
    EXPECT_EQ(starting(pod_lines(), "PORT"), Lines{"PORT:P=OFF"});
    // Of the four bits in 0x0F, the pod's bit 2 is cleared. Only its input is closed: the pod
    // still received the PORT line checked above.
    EXPECT_EQ(c().comms.Port_Allow, 0x0B);

    from_pod("V?");
    settle();
    EXPECT_TRUE(starting(pod_lines(), "VBL").empty()) << "the pod is not listened to";

    host("PORT:P?");
    // Sent by the host, since a closed pod could not ask for its own input to be opened.
    host("PORT:P=ON");
    settle();
    EXPECT_EQ(v24_lines(), (Lines{"PORT:P=OFF", "PORT:P=ON"}));
    EXPECT_EQ(starting(pod_lines(), "PORT"), Lines{"PORT:P=ON"});
    from_pod("V?");
    settle();
    EXPECT_EQ(starting(pod_lines(), "VBL"), Lines{"VBL005"});
}

TEST_F(Settings, AHostPortCanCloseItsOwnInput) {
    host("PORT:A=OFF");
    host("PORT:V=OFF");
    host("PORT:A?"); // no longer heard
    settle();
    // The answer to PORT:V=OFF still goes out on the port it closes, but the query after it gets
    // none.
    EXPECT_EQ(v24_lines(), (Lines{"PORT:A=OFF", "PORT:V=OFF"}));
    // Bits 0 and 3 are cleared. Bit 2 stays set, so the pod is still heard and can open V24 again.
    EXPECT_EQ(c().comms.Port_Allow, 0x06);
    from_pod("PORT:V=ON");
    settle();
    EXPECT_EQ(starting(pod_lines(), "PORT"), Lines{"PORT:V=ON"});
    host("PORT:V?");
    settle();
    EXPECT_EQ(v24_lines(), Lines{"PORT:V=ON"});
}

// ------------------------------------------------------- identity texts

TEST_F(Settings, IdentityTextsAreStoredWithoutTheLineEnd) {
    host("XSERIAL=SN-0042");
    host("XFW_POD=P1.7");
    host("XFW_BAK:C=B2.1");
    settle();
    EXPECT_STREQ(sys().serial, "SN-0042");
    host("XSERIAL");
    host("XFW_POD");
    host("XFW_BAK:A");
    settle();
    // The pod firmware is answered under the name XPOD_FW, not the XFW_POD of the command. Asking
    // for one module lists all four, with nothing after the equals sign where no text is stored.
    EXPECT_EQ(v24_lines(), (Lines{"XSERIAL=SN-0042", "XPOD_FW=P1.7",
                                  "XFW_BAK:A=", "XFW_BAK:B=", "XFW_BAK:C=B2.1", "XFW_BAK:D="}));
}

TEST_F(Settings, ModelIsSetOnlyOnFourChannelHardwareAndAlwaysAnswered) {
    // Set directly in RAM, so that a T afterwards can come from the command alone.
    sys().model = 'X';
    host("XMODEL=T");
    settle();
    EXPECT_EQ(sys().model, 'T');
    EXPECT_EQ(v24_lines(), Lines{"XMODEL=qV-7160"});
    EXPECT_EQ(starting(pod_lines(), "XMODEL"), Lines{"XMODEL=qV-7160"});
}

class LockedSettings : public Rig {
  protected:
    void SetUp() override {
        store_unit(0);
        boot_and_settle();
    }
};

TEST_F(LockedSettings, RefusesFactoryTextsButKeepsWhatPodAndModulesTell) {
    host("XSERIAL=HACK");
    host("XFW_POD=P9");
    host("XMODEL=T");
    settle();
    // The locked XMODEL command gives two lines: the refusal and then the model name, which is
    // answered in either state.
    EXPECT_EQ(v24_lines(), (Lines{"Command not available", "Command not available",
                                  "Command not available", "XMODEL=qV-7160"}));
    EXPECT_STREQ(sys().serial, "        ");
    // The refused text is still kept in the reports, apart from the system record that the lock
    // protects.
    EXPECT_STREQ(c().reports.report_field(controller7k::Reports::kPodFirmware), "P9");
}

// ------------------------------------------------------------------- fan

TEST_F(Settings, FanRequestSwitchesTheFanOn) {
    // The fan must be off to begin with, or the checks below could not tell which command switched
    // it on.
    ASSERT_FALSE(m.gpio().output_level(controller7k::pins::FanOut));
    host("FAF"); // any state byte but N does nothing
    settle();
    EXPECT_FALSE(m.gpio().output_level(controller7k::pins::FanOut));
    host("FAN");
    settle();
    EXPECT_TRUE(m.gpio().output_level(controller7k::pins::FanOut));
}

} // namespace
} // namespace nv_test
