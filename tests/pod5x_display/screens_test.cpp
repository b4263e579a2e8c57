// pod5x's whole screens against reviewed reference pictures: the splash by
// model, the channel screens by model and number of channels, the menu pages.
#include "glass_text.hpp"
#include "pod5x_rig.hpp"
#include "screen_check.hpp"

namespace pod5x_test {
namespace {

// Runs the simulated pod in virtual time, feeds it controller lines and key presses, then compares
// the whole glass with a reference picture found by name. The order matters: identity() answers
// the start-up questions, linked() then waits for the splash to end and sends the channel state,
// and the keys that choose a screen come last. A wait follows the last input so that the glass is
// redrawn before the comparison, since the display sends a full screen in 80 ms.
void expect_screen(Pod5xRig& r, const std::string& name) {
    pod_test::expect_screen(r.m, QV_POD5X_SCREENS, name);
}

// Texts at their coordinates as well: (x, y) of the lower left corner.
void expect_texts(Pod5xRig& r, std::initializer_list<pod_test::Placed> texts) {
    pod_test::expect_texts(r.m.glass(), texts);
}

// The controller's answers to the first questions, before the splash.
void identity(Pod5xRig& r, const std::string& model) {
    // The pod queues XREAD and LAMS at 500 ms, so at 600 ms both questions are already out.
    r.run_for(600 * kMillisecond);
    r.controller("XMODEL=" + model + "\rXSERIAL=5300042\rXFW_VER=3.1.4\rXHW_VER=2\r");
    r.controller("XDATA_VER=7\rLAM:A:385\rLAM:B:470\rLAM:C:630\r");
    // These become the first two rows of the diagnostics page: TVA1195 shows as 11.95V, TLA0035 as
    // 35C and TSA0030 as 30C.
    r.controller("TLA0035 TSA0030 TVA1195 TLB0028 TSB0027 TVB0310\r");
    // Seconds of use, shown in hours on Info 2: 36360 / 3600 = 10.1h and 7200 / 3600 = 2.0h. C
    // gets no value and shows 0.0h.
    r.controller("VUA36360 VUB7200\r");
}

void linked(Pod5xRig& r, const std::string& model, const std::string& state) {
    identity(r, model);
    r.run_until([&] { return r.pod().display.live(); }, 5 * kSecond);
    r.controller(state);
    r.run_for(300 * kMillisecond);
}

TEST(Pod5xScreens, SplashByModel) {
    struct Case {
        const char* model;
        const char* name;
    };
    for (const Case& c : {Case{"", "splash_unknown"}, Case{"qV-530", "splash_qV-530"},
                          Case{"qV-520", "splash_qV-520"}, Case{"qV-530-Ivory", "splash_ivory"}}) {
        // The splash appears only at start-up, so each model needs a freshly started pod.
        Pod5xRig r;
        // With an empty model the pod gets no answers at all, which gives the unknown splash.
        if (*c.model != '\0') identity(r, c.model);
        r.run_until([&] { return r.pod().display.lcd_state == pod5x::kLcdSplash; }, 3 * kSecond);
        r.run_for(100 * kMillisecond);
        expect_screen(r, c.name);
    }
}

TEST(Pod5xScreens, ChannelScreens) {
    struct Case {
        const char* model;
        const char* state;
        int mode_presses;
        const char* name;
        const char* title;
    };
    for (const Case& c : {
             // Each channel is its letter, S or X for selected or not, N or F for on or off, and a
             // three-digit level: ASN050 is A selected, on, at 50.
             Case{"qV-530", "CSSASN050BSF020CXF100\r", 0, "single_three_channels", "   Single   "},
             Case{"qV-530", "CSSASN050BSF020CXF100\r", 1, "group_three_channels", "   Group    "},
             Case{"qV-520", "CSSAXF000BSN075\r", 1, "group_two_channels", "   Group    "},
             Case{"qV-530-Ivory", "CSSASN100BXF000CSF045\r", 1, "ivory_edition", "qV-530 Ivory"},
         }) {
        Pod5xRig r;
        linked(r, c.model, c.state);
        // A press of 300 ms stays under the 1 s that opens the menu, so it moves Single to Group.
        for (int k = 0; k < c.mode_presses; ++k) r.press_for(kMode, 300);
        r.press_for(kOnOff, 100);
        r.controller(c.state); // the controller's word on the channels
        r.run_for(300 * kMillisecond);
        expect_screen(r, c.name);
        expect_texts(r, {{0, 56, "ON ", true}, {30, 56, c.title}});
    }
}

TEST(Pod5xScreens, MenuPages) {
    Pod5xRig r;
    linked(r, "qV-530", "CSSASN050BSF020CXF100\r");
    r.controller("VBL60\rVCN35\r");
    // Held past 1 s, Mode opens the menu at Settings; the 200 ms presses below each step one page.
    // The waits between them stay well short of the 5 s without a key change that would close the
    // menu.
    r.press_for(kMode, 1200);
    r.run_for(300 * kMillisecond);
    expect_screen(r, "settings");
    expect_texts(r, {{30, 56, "  Settings  "}});
    r.press_for(kMode, 200);
    r.run_for(300 * kMillisecond);
    expect_screen(r, "info_1");
    expect_texts(r, {{30, 56, "  Info 1    "},
                     {0, 48, "Model:    Unknown"}, // a model text is not stored
                     {0, 40, "Serial:   5300042"},
                     {0, 32, "Firmware: 3.1.4"},
                     {0, 24, "Hardware: 2"},
                     {0, 16, "Pod Ver:  1.1.15"},
                     {0, 0, "Data Ver: 7"}});
    r.press_for(kMode, 200);
    r.run_for(300 * kMillisecond);
    expect_screen(r, "info_2");
    expect_texts(r, {{30, 56, "  Info 2    "},
                     {0, 48,
                      "  \x0b"
                      "385:     10.1h"}, // the wavelength sign, then the label
                     {0, 40,
                      "  \x0b"
                      "470:      2.0h"},
                     {0, 32,
                      "  \x0b"
                      "630:      0.0h"}});
    // Mode with B: the diagnostics page.
    r.m.press(kMode);
    // Mode is still down here: B must follow within a second of it, and Mode's release then
    // toggles nothing.
    r.run_for(200 * kMillisecond);
    r.press_for(kChanB, 100);
    r.m.release(kMode);
    r.run_for(300 * kMillisecond);
    // Stops here if the key pair led elsewhere, before a wrong page is held against the picture.
    ASSERT_EQ(r.keys().Pod_Mode, pod5x::kModeDiagnostics1);
    expect_screen(r, "diagnostics_1");
    expect_texts(r, {{30, 56, "Diagnostics 1"},
                     {0, 40, "Chan  LAM Sink  Sink "},
                     {0, 32,
                      "\x0b"
                      "385  35C  30C 11.95V"},
                     {0, 24,
                      "\x0b"
                      "470  28C  27C  3.10V"}});
}

// Before the controller names its model the "Pod Ver" row repeats the row above.
TEST(Pod5xScreens, InfoPageOfAnUnnamedModel) {
    Pod5xRig r;
    r.run_until([&] { return r.pod().display.live(); }, 5 * kSecond);
    // Gives the Hardware row a value for the row below to repeat, while the model stays unnamed.
    r.controller("XHW_VER=2\r");
    r.press_for(kMode, 1200);
    r.press_for(kMode, 200);
    r.run_for(300 * kMillisecond);
    ASSERT_EQ(r.keys().Pod_Mode, pod5x::kModeInfo1);
    expect_screen(r, "info_1_unnamed");
}

} // namespace
} // namespace pod5x_test
