// The keys: each kind's events in virtual time, and the commands each
// handler sends in each mode, from the key table.
#include "pod7k_rig.hpp"

namespace pod_test {
namespace {

constexpr Nanos kFrame = sim::LineTiming{}.frame_time();
// Pause_ms(20) after each pass ends 19 ms after the pass.
constexpr Nanos kPass = 19 * kMillisecond;

enum Key : int {
    White = 0,
    W1 = 1,
    W2 = 2,
    W3 = 3,
    Up = 5,
    Down = 6,
    OnOff = 7,
    Advanced = 8,
    A2 = 10,
    LedB2 = 21,
    LedC1 = 26,
    AUp = 17,
    ADown = 18,
    BDown = 24,
    CUp = 29,
    DDown = 36,
    Opto = 37,
    F1 = 39,
    Settings = 41,
};

std::vector<Nanos> arrivals(const std::vector<Sent>& sent) {
    std::vector<Nanos> at;
    for (const Sent& s : sent) at.push_back(s.at - static_cast<Nanos>(s.text.size()) * kFrame);
    return at;
}

TEST(PodKeys, AutoRepeatAfterFifteenPassesThenEveryFour) {
    PodRig r;
    r.link_up();
    r.pod().buttons.Pod_Mode = pod7k::kModeAdvanced;
    r.m.press(Up);
    r.run_for(1000 * kMillisecond);
    r.m.release(Up);
    r.run_for(200 * kMillisecond);
    const std::vector<Sent> sent = r.take_sent();
    ASSERT_GE(sent.size(), 3u);
    for (const Sent& s : sent) EXPECT_EQ(s.text, "CS+\r");
    const std::vector<Nanos> at = arrivals(sent);
    EXPECT_EQ(at[1] - at[0], 15 * kPass);
    for (std::size_t i = 2; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 4 * kPass);
    // Held 1 s: the press, then repeats at 15, 19, ..., 51 passes.
    EXPECT_EQ(sent.size(), 1u + 10u);
}

TEST(PodKeys, PressAndHoldSavesAfterNinetyNinePassesAndTheReleaseSendsNothing) {
    PodRig r;
    r.link_up();
    r.pod().buttons.Pod_Mode = pod7k::kModeAdvanced;
    r.m.press(W2);
    r.run_for(2500 * kMillisecond);
    std::vector<Sent> sent = r.take_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "PRESAV:1\r");
    // "Saved" stands at (60, 24) until the next key change, the release.
    const auto& f = r.pod().display.frame;
    EXPECT_EQ(f.byte_at(3, 61), pod::kFont6x8['S' * 6 + 1]);
    r.m.release(W2);
    r.run_for(200 * kMillisecond);
    EXPECT_EQ(r.take_text(), "");
    EXPECT_EQ(f.byte_at(3, 61), 0);
}

TEST(PodKeys, HoldTimeIsMeasuredInPasses) {
    PodRig r;
    r.link_up();
    r.pod().buttons.Pod_Mode = pod7k::kModeAdvanced;
    r.m.press(A2);
    r.run_for(3 * kSecond);
    const std::vector<Sent> sent = r.take_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "PRESAV:5\r");
    // The press was sampled at some pass; the hold fires 99 passes later,
    // less than 2 s after the press, more than 1.85 s.
    EXPECT_GE(sent[0].at, r.world.now() - 3 * kSecond + 99 * kPass);
    EXPECT_LE(sent[0].at, r.world.now() - 3 * kSecond + 100 * kPass + 10 * kMillisecond);
}

TEST(PodKeys, ShortPressRecallsAndAHoldInWhiteModeSendsNothing) {
    PodRig r;
    r.link_up();
    r.tap(W2, 1500);
    EXPECT_EQ(r.take_text(), "PRESET:1\r");
    EXPECT_EQ(r.pod().buttons.remember_Pre_W, 2);
    r.m.press(W3);
    r.run_for(2500 * kMillisecond);
    r.m.release(W3);
    r.run_for(100 * kMillisecond);
    EXPECT_EQ(r.take_text(), "");
}

TEST(PodKeys, TogglesFlipOnEachPressAndTheirIndicatorsFollow) {
    PodRig r;
    r.link_up();
    r.tap(OnOff);
    EXPECT_TRUE(r.m.indicators()[OnOff]);
    r.tap(OnOff);
    EXPECT_FALSE(r.m.indicators()[OnOff]);
    EXPECT_EQ(r.take_text(), "CSN\rCSF\r");
}

struct ModeCase {
    const char* what;
    std::uint8_t mode;
    int key;
    int hold_ms;
    const char* sent;
    std::uint8_t mode_after;
};

TEST(PodKeys, HandlersInEachMode) {
    using namespace pod7k;
    const ModeCase cases[] = {
        {"Up steps the selected channels", kModeWhite, Up, 100, "CS+\r", kModeWhite},
        {"Down in Analogue Outputs", kModeAnalogueOutputs, Down, 100, "CS-\r",
         kModeAnalogueOutputs},
        {"Up leaves Analogue Setup", kModeAnalogueSetup, Up, 100, "TX\r", kModeWhite},
        {"Down in Analogue Setup", kModeAnalogueSetup, Down, 100, "", kModeAnalogueSetup},
        {"Up pages Settings", kModeSettings, Up, 100, "", kModeInformation1},
        {"Up pages Information 1", kModeInformation1, Up, 100, "", kModeInformation2},
        {"Up wraps Information 2", kModeInformation2, Up, 100, "", kModeSettings},
        {"Down from Settings", kModeSettings, Down, 100, "", kModeInformation2},
        {"Down pages Information 2", kModeInformation2, Down, 100, "", kModeInformation1},
        {"Up on Diagnostics", kModeDiagnostics1, Up, 100, "T?\r", kModeDiagnostics1},
        {"A up in Settings", kModeSettings, AUp, 100, "VBL+\r", kModeSettings},
        {"B down in Settings", kModeSettings, BDown, 100, "VCN-\r", kModeSettings},
        {"A down in Advanced", kModeAdvanced, ADown, 100, "CA-\r", kModeAdvanced},
        {"C up in Advanced", kModeAdvanced, CUp, 100, "CC+\r", kModeAdvanced},
        {"D down in Advanced", kModeAdvanced, DDown, 100, "CD-\r", kModeAdvanced},
        {"C up does not work in White mode", kModeWhite, CUp, 100, "", kModeWhite},
        {"Opto on", kModeAdvanced, Opto, 100, "OFB=YES\r", kModeAdvanced},
        {"LED key B2", kModeAdvanced, LedB2, 100, "CBX\rLOAD:490\r", kModeAdvanced},
        {"LED key C1 in Analogue Setup", kModeAnalogueSetup, LedC1, 100, "CCX\rLOAD:550\rANCN\r",
         kModeAnalogueSetup},
        {"LED keys do not work in White mode", kModeWhite, LedB2, 100, "", kModeWhite},
        {"Settings does nothing in White mode", kModeWhite, Settings, 100, "", kModeWhite},
        {"Settings opens from Advanced", kModeAdvanced, Settings, 100, "XREAD\rV?\rTX\r",
         kModeSettings},
        {"Settings held opens Diagnostics", kModeAdvanced, Settings, 2500, "XREAD\rV?\rT?\rV?\r",
         kModeDiagnostics1},
        {"Advanced short press", kModeWhite, Advanced, 100, "", kModeAdvanced},
        {"Advanced held", kModeWhite, Advanced, 2500, "", kModeAnalogueOutputs},
        {"F1 on", kModeAdvanced, F1, 100, "", kModeAnalogueSetup},
        {"White from Advanced", kModeAdvanced, White, 100, "PRESET:0\r", kModeWhite},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        PodRig r;
        r.link_up();
        r.pod().buttons.Pod_Mode = c.mode;
        r.tap(c.key, c.hold_ms);
        EXPECT_EQ(r.take_text(), c.sent);
        EXPECT_EQ(r.pod().buttons.Pod_Mode, c.mode_after);
    }
}

// A key pressed in a mode the key table does not give it reaches no
// handler: nothing is sent and the mode stays.
TEST(PodKeys, KeysOutsideTheirModesDoNothing) {
    for (int key = 0; key < pod7k::kKeys; ++key) {
        const pod7k::Button_def& def = pod7k::Button_defs[key];
        for (std::uint8_t mode = 0; mode <= pod7k::kModeDiagnostics1; ++mode) {
            if (def.modes & (1u << mode)) continue;
            SCOPED_TRACE(std::string(def.name) + " in mode " + std::to_string(mode));
            PodRig r;
            r.link_up();
            r.pod().buttons.Pod_Mode = mode;
            r.tap(key, 2500); // long enough for a hold or a repeat
            EXPECT_EQ(r.take_text(), "");
            EXPECT_EQ(r.pod().buttons.Pod_Mode, mode);
            EXPECT_FALSE(r.m.indicators()[static_cast<std::size_t>(key)]);
        }
    }
}

TEST(PodKeys, SequencesAcrossModes) {
    PodRig r;
    r.link_up();
    // Advanced, then Settings twice: there and back.
    r.tap(Advanced);
    EXPECT_TRUE(r.m.indicators()[Advanced]);
    EXPECT_FALSE(r.m.indicators()[White]);
    r.tap(Settings);
    EXPECT_EQ(r.pod().buttons.Pod_Mode, pod7k::kModeSettings);
    EXPECT_TRUE(r.m.indicators()[Settings]);
    r.tap(Settings);
    EXPECT_EQ(r.pod().buttons.Pod_Mode, pod7k::kModeAdvanced);
    EXPECT_FALSE(r.m.indicators()[Settings]);
    EXPECT_EQ(r.take_text(), "XREAD\rV?\rTX\rXREAD\rV?\rTX\r");
    // An LED key asks for its LED; the controller's LAM line makes the pod select it.
    r.tap(LedB2);
    EXPECT_EQ(r.take_text(), "CBX\rLOAD:490\r");
    EXPECT_EQ(r.mirror().select_when_loaded, 2);
    EXPECT_TRUE(r.m.indicators()[LedB2]);
    r.controller("LAM:B:490\r");
    EXPECT_EQ(r.take_text(), "CBS\n");
    EXPECT_EQ(r.mirror().select_when_loaded, 0);
    r.controller("CSSAXF020BSF020CXF020DXF020\r");
    EXPECT_TRUE(r.m.indicators()[LedB2]);
    // Pressed again it is toggled off: the channel is deselected, nothing loaded.
    r.tap(LedB2);
    EXPECT_EQ(r.take_text(), "CBX\r");
    EXPECT_FALSE(r.m.indicators()[LedB2]);
    // The remembered W preset comes back with the White key.
    r.pod().buttons.remember_Pre_W = 3;
    r.tap(White);
    EXPECT_EQ(r.take_text(), "PRESET:2\r");
    EXPECT_TRUE(r.m.indicators()[W3]);
    EXPECT_FALSE(r.m.indicators()[W1]);
}

// Analogue Setup and back: F1 enters it from Advanced, an LED key toggled
// on and off there switches its channel's analogue control both ways, and
// the Advanced key and the White key each leave it with F1's indicator dark.
TEST(PodKeys, AnalogueSetupRoundTrip) {
    PodRig r;
    r.link_up();
    r.tap(Advanced);
    r.tap(F1);
    ASSERT_EQ(r.pod().buttons.Pod_Mode, pod7k::kModeAnalogueSetup);
    EXPECT_TRUE(r.m.indicators()[F1]);
    r.take_text();
    r.tap(LedC1);
    EXPECT_EQ(r.take_text(), "CCX\rLOAD:550\rANCN\r");
    EXPECT_EQ(r.mirror().Channel_data[2].analogue, 1);
    r.tap(LedC1);
    EXPECT_EQ(r.take_text(), "CCX\rANCF\r");
    EXPECT_EQ(r.mirror().Channel_data[2].analogue, 0);
    r.tap(Advanced);
    EXPECT_EQ(r.pod().buttons.Pod_Mode, pod7k::kModeAdvanced);
    EXPECT_FALSE(r.m.indicators()[F1]);
    // F1's toggle is still on: the first tap turns it off, the second on.
    r.tap(F1);
    r.tap(F1);
    ASSERT_EQ(r.pod().buttons.Pod_Mode, pod7k::kModeAnalogueSetup);
    ASSERT_TRUE(r.m.indicators()[F1]);
    r.tap(White);
    EXPECT_EQ(r.pod().buttons.Pod_Mode, pod7k::kModeWhite);
    EXPECT_FALSE(r.m.indicators()[F1]);
    EXPECT_FALSE(r.m.indicators()[Advanced]);
    EXPECT_TRUE(r.m.indicators()[White]);
}

TEST(PodKeys, LockedKeysAreNotSampled) {
    PodRig r;
    r.link_up();
    r.controller("PORT:P=OFF\r");
    r.tap(Up);
    EXPECT_EQ(r.take_text(), "");
    // A key held through the lock is a new press once the lock ends.
    r.m.press(Up);
    r.run_for(100 * kMillisecond);
    r.controller("PORT:A=ON\r", 30 * kMillisecond);
    r.m.release(Up);
    r.run_for(100 * kMillisecond);
    EXPECT_EQ(r.take_text(), "CS+\r");
}

} // namespace
} // namespace pod_test
