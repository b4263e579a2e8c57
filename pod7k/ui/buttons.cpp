/*
 * Turns the pod's keys into controller commands, LED changes and screen modes. A pass every 20 ms
 * compares each key with its last state and counts down its timer; the key table's kind then
 * decides which events reach the key's handler: plain edges, repeats, toggles, or a short press
 * told apart from a hold. The handlers share Pod_Mode, which also decides which keys are enabled,
 * and the preset numbers Pre_W and Pre_A. The task waits for the display to be live before it does
 * anything visible.
 */
#include "pod7k/ui/buttons.hpp"

#include <cstdio>

#include "pod7k/CommandParser/client.hpp"
#include "pod7k/Drivers/link.hpp"
#include "pod7k/Tasks/task_pause.hpp"
#include "pod7k/ui/screens.hpp"

namespace pod7k {

namespace {

constexpr std::uint8_t kWhiteKey = 0;
constexpr std::uint8_t kAdvancedKey = 8;
constexpr std::uint8_t kF1Key = 39;
constexpr std::uint8_t kSettingsKey = 41;

// The LED position (0 to 15) of an LED key, or kNoIndex.
std::uint8_t led_position_of(std::uint8_t key) {
    // Each group of four positions belongs to one channel, so callers get the channel from
    // position / 4.
    for (std::uint8_t pos = 0; pos < kLedPositions; ++pos)
        if (Lambda_Button[pos] == key) return pos;
    return kNoIndex;
}

} // namespace

void Buttons::send(const char* text) { p_.link.send(text); }

void Buttons::task_install_Buttons() {
    velk::start_guarded_task(p_.ctl, p_.slot, 2, &Buttons::task_buttons_code, this, "Button task");
}

void Buttons::task_buttons_code(void* self) { static_cast<Buttons*>(self)->run(); }

void Buttons::Init_buttons() {
    // The id equals the key's index; handlers shared by several keys work out their preset or
    // channel from it.
    for (int k = 0; k < kKeys; ++k) Button_vars[k] = Button_var{static_cast<std::uint8_t>(k)};
}

void Buttons::run() {
    Init_buttons();
    // Both times count scan passes, not milliseconds. The pass that sees the press already takes
    // one off, so the first repeat comes about 15 passes or 300 ms later and a hold about 99
    // passes or 2 s later.
    auto_repeat_time = 16;
    press_hold_time = 100;
    Pre_W = 1;
    Pre_A = 0;
    while ((p_.Init_Flags & kDisplayLive) == 0) p_.pause.Pause_ms(10);
    // Enter White mode and recall the W1 preset.
    call(Button_defs[kWhiteKey], Button_vars[kWhiteKey], kPressed);
    // These calls go straight to the handler, past the mode check and the timers. The press lights
    // and names W1, and the release sends its recall.
    call(Button_defs[1], Button_vars[1], kPressed);
    call(Button_defs[1], Button_vars[1], kReleased);
    for (;;) {
        p_.pause.Pause_ms(20);
        scan_pass();
    }
}

void Buttons::scan_pass() {
    // While the client disallows the keys, nothing is sampled and running timers stand still.
    if (p_.client.allow_buttons == 0) return;
    for (int k = kKeys - 1; k >= 0; --k) {
        const Button_def& def = Button_defs[k];
        Button_var& var = Button_vars[k];
        // The inputs have pull-ups, so a pressed key reads low.
        const bool sample = !p_.gpio.read(def.in);
        if (sample != (var.pressed != 0)) key_changed(def, var, sample);
        // A timer at 0 is idle; the step from 1 to 0 fires once, and only an auto-repeat key
        // starts it again.
        if (var.timer != 0 && --var.timer == 0) {
            if (def.kind & kAutoRepeat)
                auto_repeater(def, var, kRepeatOrHold);
            else if (def.kind & kPressHold)
                call(def, var, kRepeatOrHold);
        }
    }
}

void Buttons::key_changed(const Button_def& def, Button_var& var, bool sample) {
    p_.screens.disp_Pre_Saved(false);
    // The state is stored before the mode check, so a key not enabled in this mode does not look
    // changed again on the next pass.
    var.pressed = sample ? 1 : 0;
    if ((def.modes & (1u << Pod_Mode)) == 0) return;
    // The selection is cleared before the handler runs, on press and release alike.
    if (def.kind & kClearsPreset) {
        Pre_W = 0;
        Pre_A = 0;
        Pre_LEDs_Off();
        p_.screens.disp_refresh();
    }
    const int event = sample ? kPressed : kReleased;
    // The kinds are tested in this order and the first match wins.
    if (def.kind & kPlain)
        call(def, var, event);
    else if (def.kind & kAutoRepeat)
        auto_repeater(def, var, event);
    else if (def.kind & kToggle)
        toggler(def, var, event);
    else if (def.kind & kPressHold)
        press_and_holder(def, var, event);
}

void Buttons::auto_repeater(const Button_def& def, Button_var& var, int event) {
    if (event == kReleased) {
        var.timer = 0;
        return;
    }
    call(def, var, event);
    // The first wait is 16 passes and later ones 16 / 4 = 4, about 80 ms.
    var.timer =
        event == kPressed ? auto_repeat_time : static_cast<std::uint16_t>(auto_repeat_time / 4);
}

// The handler gets the new state, 1 or 0, in place of a press or release. The state can also be
// changed by set_toggle, so the next press starts from what was set there.
void Buttons::toggler(const Button_def& def, Button_var& var, int event) {
    if (event != kPressed) return;
    var.flags ^= kToggleState;
    call(def, var, (var.flags & kToggleState) ? 1 : 0);
}

void Buttons::press_and_holder(const Button_def& def, Button_var& var, int event) {
    if (event == kPressed) {
        var.timer = press_hold_time;
        // Every press is reported at once; after it comes either a release or a hold, never both.
        // A hold leaves the timer at 0, so the later release is swallowed and a long press does
        // not also act as a short one.
        call(def, var, kPressed);
    } else if (var.timer != 0) {
        var.timer = 0;
        call(def, var, kReleased);
    }
}

void Buttons::button_LED(std::uint8_t key, bool lit) {
    if (key >= kKeys || Button_defs[key].LED == kNoPin) return;
    p_.gpio.write(Button_defs[key].LED, lit);
}

// Changes only the stored state: no handler runs and the LED stays as it is.
void Buttons::set_toggle(std::uint8_t key, bool on) {
    if (key >= kKeys) return;
    Button_var& v = Button_vars[key];
    v.flags = static_cast<std::uint8_t>(on ? (v.flags | kToggleState) : (v.flags & ~kToggleState));
}

void Buttons::button_deselect(std::uint8_t key) {
    set_toggle(key, false);
    button_LED(key, false);
}

void Buttons::Pre_LEDs_Off() {
    for (std::uint8_t k : {1, 2, 3, 4, 9, 10, 11, 12}) button_LED(k, false);
}

void Buttons::Adv_LEDs_Off() {
    // From key 8 up, this leaves out 17, 18, 23, 24, 29, 30, 35 and 36, the channels' up and down
    // keys.
    for (std::uint8_t k = 8; k < kKeys; ++k)
        if (k <= 16 || (k >= 19 && k <= 22) || (k >= 25 && k <= 28) || (k >= 31 && k <= 34) ||
            k >= 37)
            button_LED(k, false);
}

// Outside Analogue Setup this does nothing, so the LED key handler can call it in any mode.
// Channel 2 with value 1 sends "ANCN".
void Buttons::set_LED_Analogue(std::uint8_t chan, std::uint8_t value) {
    if (Pod_Mode != kModeAnalogueSetup || value > 1 || chan >= kLedChannels) return;
    char cmd[8];
    std::snprintf(cmd, sizeof cmd, "AN%c%c\r", "ABCD"[chan], value == 0 ? 'F' : 'N');
    send(cmd);
    p_.client.Channel_data[chan].analogue = value;
}

void Buttons::show_preset_name(char bank, int n) {
    char name[12];
    std::snprintf(name, sizeof name, "%c%d Preset", bank, n);
    p_.screens.disp_puts(24, 0, name, false);
}

void Buttons::button_White(const Button_def&, Button_var&, int event) {
    if (event != kPressed) return;
    Pre_A = 0;
    Pod_Mode = kModeWhite;
    Pre_LEDs_Off();
    Adv_LEDs_Off();
    static constexpr const char* kRecall[5] = {"PRESET:0\r", "PRESET:0\r", "PRESET:1\r",
                                               "PRESET:2\r", "PRESET:3\r"};
    // A remembered preset outside 2 to 4 falls back to 1. With 3 remembered, "PRESET:2" is sent
    // and key 3 lights; entry 0 of the table only keeps the index equal to the preset number.
    const std::uint8_t w = remember_Pre_W >= 2 && remember_Pre_W <= 4 ? remember_Pre_W : 1;
    send(kRecall[w]);
    button_LED(w, true);
    button_LED(kAdvancedKey, false);
    button_LED(kF1Key, false);
    button_LED(kWhiteKey, true);
    p_.screens.disp_refresh();
}

// The press shows the choice, the release recalls it, and a hold saves it, in Advanced mode only.
// Key 3 sends "PRESET:2" or "PRESAV:2", as the controller's numbers start at 0.
void Buttons::button_Pre_LH(const Button_def&, Button_var& var, int event) {
    const int n = var.id; // keys 1 to 4 are W presets 1 to 4
    char cmd[12];
    if (event == kPressed) {
        Pre_A = 0;
        Pre_W = static_cast<std::uint8_t>(n);
        remember_Pre_W = static_cast<std::uint8_t>(n);
        Pre_LEDs_Off();
        button_LED(var.id, true);
        show_preset_name('W', n);
    } else if (event == kReleased) {
        std::snprintf(cmd, sizeof cmd, "PRESET:%d\r", n - 1);
        send(cmd);
    } else if (Pod_Mode == kModeAdvanced) {
        std::snprintf(cmd, sizeof cmd, "PRESAV:%d\r", n - 1);
        send(cmd);
        p_.screens.disp_Pre_Saved(true);
    }
}

void Buttons::button_Pre_RH(const Button_def&, Button_var& var, int event) {
    // The A presets follow the four W presets in the controller's numbering: key 10 is n = 2 and
    // sends number 5.
    const int n = var.id - 8; // keys 9 to 12 are A presets 1 to 4
    char cmd[12];
    if (event == kPressed) {
        Pre_W = 0;
        Pre_A = static_cast<std::uint8_t>(n);
        Pre_LEDs_Off();
        button_LED(var.id, true);
        show_preset_name('A', n);
    } else {
        std::snprintf(cmd, sizeof cmd, event == kReleased ? "PRESET:%d\r" : "PRESAV:%d\r", n + 3);
        send(cmd);
        if (event == kRepeatOrHold) p_.screens.disp_Pre_Saved(true);
    }
}

void Buttons::button_Up(const Button_def&, Button_var&, int) {
    switch (Pod_Mode) {
    case kModeWhite:
    case kModeAdvanced:
    case kModeAnalogueOutputs: send("CS+\r"); return;
    case kModeSettings:
    // Stepping by one relies on Settings, Information 1 and Information 2 having consecutive
    // values; Up and Down go round these three in opposite directions.
    case kModeInformation1: ++Pod_Mode; break;
    case kModeInformation2: Pod_Mode = kModeSettings; break;
    case kModeDiagnostics1: send("T?\r"); break;
    default: // Analogue Setup, Function Generator
        Pod_Mode = kModeWhite;
        send("TX\r");
        break;
    }
    p_.screens.disp_redraw();
}

void Buttons::button_Down(const Button_def&, Button_var&, int) {
    switch (Pod_Mode) {
    case kModeWhite:
    case kModeAdvanced:
    case kModeAnalogueOutputs: send("CS-\r"); return;
    case kModeSettings: Pod_Mode = kModeInformation2; break;
    case kModeInformation1:
    case kModeInformation2: --Pod_Mode; break;
    case kModeDiagnostics1: break;
    default: return;
    }
    p_.screens.disp_redraw();
}

void Buttons::button_OnOff(const Button_def&, Button_var& var, int event) {
    // The event is the toggle state, so 1 means on.
    send(event == 1 ? "CSN\r" : "CSF\r");
    button_LED(var.id, event == 1);
}

void Buttons::leave_white_mode() {
    if (Pod_Mode != kModeWhite) return;
    // A Pre_W of 0 means no W preset is selected, and the one remembered earlier is kept for the
    // next return to White mode.
    if (Pre_W != 0) remember_Pre_W = Pre_W;
    Pre_W = 0;
}

void Buttons::enter_advanced_lights() {
    Pre_LEDs_Off();
    button_LED(kWhiteKey, false);
    button_LED(kF1Key, false);
    button_LED(kAdvancedKey, true);
    p_.screens.disp_redraw();
}

void Buttons::button_Advanced(const Button_def&, Button_var&, int event) {
    if (event == kReleased) {
        // This has to come before the mode change, because it acts only while Pod_Mode is still
        // White.
        leave_white_mode();
        Pod_Mode = kModeAdvanced;
        enter_advanced_lights();
    } else if (event == kRepeatOrHold) {
        // A hold opens Analogue Outputs where a short press opens Advanced; an A preset selection
        // is dropped only when coming from Advanced.
        leave_white_mode();
        if (Pod_Mode == kModeAdvanced) Pre_A = 0;
        Pod_Mode = kModeAnalogueOutputs;
        enter_advanced_lights();
    }
}

void Buttons::button_LED_key(const Button_def&, Button_var& var, int event) {
    const std::uint8_t pos = led_position_of(var.id);
    if (pos >= kLedPositions) return;
    const std::uint8_t chan = pos / 4;
    const char letter = static_cast<char>('A' + chan);
    char cmd[24];
    if (event == 1) {
        // Position 6 is channel 1, letter B, so the text starts with "CBX" and then loads the
        // Lambda value of position 6.
        std::snprintf(cmd, sizeof cmd, "C%cX\rLOAD:%u\r", letter, unsigned{p_.client.Lambda[pos]});
        send(cmd);
        p_.client.select_when_loaded =
            static_cast<std::uint8_t>(p_.client.select_when_loaded | (1u << chan));
        button_LED(var.id, true);
        // At most one LED key per channel stays on: for position 6, the keys at 4, 5 and 7 lose
        // both their light and their toggle state, so their next press switches them on.
        for (std::uint8_t other = chan * 4; other < chan * 4 + 4; ++other)
            if (other != pos) button_deselect(Lambda_Button[other]);
        set_LED_Analogue(chan, 1);
    } else {
        button_deselect(var.id);
        std::snprintf(cmd, sizeof cmd, "C%cX\r", letter);
        send(cmd);
        set_LED_Analogue(chan, 0);
    }
}

void Buttons::button_Chan_Up_Down(const Button_def&, Button_var& var, int) {
    // Keys 17/18, 23/24, 29/30, 35/36: up and down of channels A to D.
    const int chan = (var.id - 17) / 6;
    const bool up = (var.id - 17) % 6 == 0;
    char cmd[8];
    // In Settings the keys of channels A and B adjust VBL and VCN; those of C and D fall through
    // to the return.
    if (Pod_Mode == kModeSettings && chan <= 1) {
        std::snprintf(cmd, sizeof cmd, "%s%c\r", chan == 0 ? "VBL" : "VCN", up ? '+' : '-');
    } else if (Pod_Mode == kModeAdvanced || Pod_Mode == kModeAnalogueOutputs) {
        // In Analogue Outputs the keys would step the Ext channels; the key
        // table does not enable them there.
        const char letter = static_cast<char>((Pod_Mode == kModeAdvanced ? 'A' : 'E') + chan);
        std::snprintf(cmd, sizeof cmd, "C%c%c\r", letter, up ? '+' : '-');
    } else {
        return;
    }
    send(cmd);
}

void Buttons::button_Opto(const Button_def&, Button_var& var, int event) {
    send(event == 1 ? "OFB=YES\r" : "OFB=NO\r");
    button_LED(var.id, event == 1);
}

void Buttons::button_F1(const Button_def&, Button_var& var, int event) {
    button_LED(var.id, event == 1);
    // Switching F1 off leads to Advanced, whatever mode came before.
    Pod_Mode = event == 1 ? kModeAnalogueSetup : kModeAdvanced;
    p_.screens.disp_redraw();
}

void Buttons::button_Indicator(const Button_def&, Button_var& var, int event) {
    button_LED(var.id, event == 1);
}

void Buttons::button_Settings(const Button_def&, Button_var&, int event) {
    // Taken before Pod_Mode changes, as it decides whether the key opens Settings or goes back.
    const bool from_main = Pod_Mode == kModeAdvanced || Pod_Mode == kModeAnalogueOutputs;
    if (event == kPressed) {
        send("XREAD\r");
        send("V?\r");
    } else if (event == kReleased) {
        send("TX\r");
        if (from_main) {
            Mode_prev = Pod_Mode;
            Pod_Mode = kModeSettings;
            button_LED(kSettingsKey, true);
        } else {
            // A short press in a mode outside the two main ones returns to the mode saved on the
            // way in.
            Pod_Mode = Mode_prev;
            button_LED(kSettingsKey, false);
        }
        p_.screens.disp_redraw();
    } else {
        // A hold from Settings keeps the saved mode, so leaving Diagnostics still leads back to
        // Advanced or Analogue Outputs.
        if (from_main) Mode_prev = Pod_Mode;
        Pod_Mode = kModeDiagnostics1;
        button_LED(kSettingsKey, true);
        send("T?\r");
        send("V?\r");
        p_.screens.disp_redraw();
    }
}

} // namespace pod7k
