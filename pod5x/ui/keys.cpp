/*
 * Turns the pod's keys into commands for the controller and into moves between the screen modes.
 * Each scan debounces the pins, works out which keys changed, runs the timers and then hands the
 * changes to the key handlers. Channel keys and the on/off key update the client's records at once
 * and send the matching command, while level keys only send. The Mode key acts on a short release,
 * on a long hold, or together with channel key A or B, and Mode_Selected marks a press that has
 * already been used.
 */
#include "pod5x/ui/keys.hpp"

#include <cstdio>

#include "pod5x/CommandParser/client.hpp"
#include "pod5x/Drivers/link.hpp"
#include "pod5x/ui/screens.hpp"

namespace pod5x {

void Keys::send(const char* text) { p_.link.main_cpu_tx_puts(text); }

void Keys::send_for(const char* format, int chan) {
    char cmd[8];
    std::snprintf(cmd, sizeof cmd, format, 'A' + chan);
    send(cmd);
}

void Keys::Init_keys() {
    for (const Key_def& d : Key_defs)
        if (d.role != KeyRole::none) p_.gpio.mode(d.in, board::PinMode::input_pull_up);
}

// The inputs have pull-ups, so a pressed key reads low and sets its bit here.
std::uint16_t Keys::sample() const {
    std::uint16_t raw = 0;
    for (int bit = 0; bit < kKeyBits; ++bit)
        if (Key_defs[bit].role != KeyRole::none && !p_.gpio.read(Key_defs[bit].in))
            raw = static_cast<std::uint16_t>(raw | (1u << bit));
    return raw;
}

void Keys::get_buttons() {
    const std::uint16_t raw = sample();
    // Pressed while either of the last two samples says so: a release needs two.
    Buttons = static_cast<std::uint16_t>(raw | ButtonsBounce);
    // Kept for the next scan. Samples of 1, 0, 1, 0, 0 give 1, 1, 1, 1, 0 in Buttons, so a contact
    // that opens for one scan makes no second press.
    ButtonsBounce = raw;
    ButtonsChanged = static_cast<std::uint16_t>(Buttons ^ ButtonsPrev);
    ButtonsPrev = Buttons;
    if (ButtonsChanged != 0) {
        ButtonsChangedTimer = kChangeDelay;
    } else if (ButtonsChangedTimer != 0 && --ButtonsChangedTimer == 0 &&
               (Buttons & kUpDownKeys) != 0) {
        // Held up and down keys repeat as fresh presses.
        ButtonsChanged = static_cast<std::uint16_t>(Buttons & kUpDownKeys);
        ButtonsChangedTimer = kRepeatDelay;
    }
    // Runs before the handlers, so a Mode hold that runs out in the very scan of the release
    // counts as a hold and not as a short press too.
    run_timers();
    // ButtonsPrev has already moved on, so changes seen while allow_buttons is 0 are dropped, not
    // delivered later.
    if (ButtonsChanged != 0 && p_.client.allow_buttons != 0) handle_buttons(ButtonsChanged);
}

void Keys::run_timers() {
    if (Mode_Button_Timer != 0 && --Mode_Button_Timer == 0 && Mode_Selected == 0) {
        Mode_Selected = 1;
        mode_held();
    }
    if (Pod_Menu_Mode != 0 && Pod_Menu_Timeout != 0 && --Pod_Menu_Timeout == 0) leave_menu();
}

void Keys::handle_buttons(std::uint16_t changed) {
    if (Pod_Menu_Mode != 0) Pod_Menu_Timeout = kMenuTimeout;
    for (int bit = 0; bit < kKeyBits; ++bit) {
        const auto mask = static_cast<std::uint16_t>(1u << bit);
        if ((changed & mask) == 0) continue;
        const Key_def& def = Key_defs[bit];
        if ((Buttons & mask) != 0)
            press(def);
        else if (def.role == KeyRole::mode)
            mode_released();
    }
}

void Keys::press(const Key_def& def) {
    switch (def.role) {
    case KeyRole::channel: return channel_key(def.chan);
    case KeyRole::up:
    case KeyRole::down: return level_key(def);
    case KeyRole::on_off: return on_off_key();
    case KeyRole::mode:
        Mode_Button_Timer = kModeHold;
        Mode_Selected = 0;
        return;
    case KeyRole::none: return;
    }
}

void Keys::channel_key(int chan) {
    if (mode_key_timing()) {
        // The Mode press is used up now, so neither its hold nor its release will act. A channel
        // key other than A or B goes on below as an ordinary press.
        Mode_Selected = 1;
        // With the Mode key: A opens or closes Settings, B the diagnostics page.
        if (chan == 0) return Pod_Mode == kModeSettings ? leave_menu() : enter_menu(kModeSettings);
        if (chan == 1) {
            if (Pod_Mode == kModeDiagnostics1) return leave_menu();
            enter_menu(kModeDiagnostics1);
            return send("T?\r");
        }
    }
    if (Pod_Mode > kModeGroup || chan >= p_.client.channels()) return;
    // The other channels are cleared before this key's own toggle, so its press does not leave two
    // selected in Single mode.
    if (Pod_Mode == kModeSingle) channel_solo(chan);
    Chan_record& ch = p_.client.Channel_data[chan];
    if (!ch.selected()) {
        ch.set(kFlagSelected, true);
        send_for("C%cS\r", chan);
        if (p_.client.LEDs_on == 1) {
            ch.set(kFlagOn, true);
            send_for("C%cN\r", chan);
        }
    } else {
        ch.set(kFlagSelected, false);
        ch.set(kFlagOn, false);
        send_for("C%cX\r", chan);
        send_for("C%cF\r", chan);
    }
}

void Keys::channel_solo(int chan) {
    for (int i = 0; i < p_.client.channels() && i < kChannelRecords; ++i) {
        Chan_record& ch = p_.client.Channel_data[i];
        if (i == chan || !ch.selected()) continue;
        send_for("C%cX\r", i);
        if (ch.on()) send_for("C%cF\r", i);
        ch.set(kFlagSelected, false);
        ch.set(kFlagOn, false);
    }
}

// The record's level is left alone here; only the request goes out. In Settings the keys of
// channels 0 and 1 serve the display instead: up on channel 1 picks kSettings[1][1], "VCN+\r".
void Keys::level_key(const Key_def& def) {
    const bool up = def.role == KeyRole::up;
    if (Pod_Mode <= kModeGroup) {
        if (def.chan < p_.client.channels()) send_for(up ? "C%c+\r" : "C%c-\r", def.chan);
    } else if (Pod_Mode == kModeSettings && def.chan <= 1) {
        const char* const kSettings[2][2] = {{"VBL-\r", "VBL+\r"}, {"VCN-\r", "VCN+\r"}};
        send(kSettings[def.chan][up ? 1 : 0]);
    }
}

void Keys::on_off_key() {
    if (Pod_Mode > kModeGroup) return;
    Client& c = p_.client;
    c.LEDs_on = c.LEDs_on == 0 ? 1 : 0;
    send(c.LEDs_on == 1 ? "CSN\r" : "CSF\r");
    p_.screens.draw_on_off();
}

void Keys::mode_released() {
    const bool short_press = Mode_Button_Timer != 0 && Mode_Selected == 0;
    // Stopped at every release, or run_timers would later take the finished press for a hold.
    Mode_Button_Timer = 0;
    if (!short_press) return;
    if (Pod_Menu_Mode != 0) {
        send("V?\r");
        // Settings, Info 1, Info 2, and round again.
        if (Pod_Mode == kModeSettings)
            Pod_Mode = kModeInfo1;
        else if (Pod_Mode == kModeInfo1)
            Pod_Mode = kModeInfo2;
        else
            Pod_Mode = kModeSettings;
        return;
    }
    if (p_.client.edition()) {
        Pod_Mode = kModeGroup;
    } else if (Pod_Mode == kModeSingle) {
        Pod_Mode = kModeGroup;
    } else {
        Pod_Mode = kModeSingle;
        channel_solo(kNoChannel);
    }
}

void Keys::mode_held() {
    if (Pod_Menu_Mode == 0)
        enter_menu(kModeSettings);
    else
        leave_menu();
}

void Keys::enter_menu(std::uint8_t page) {
    // Saved only on the way in. Going from Settings to the diagnostics page would otherwise store
    // Settings, and leaving the menu would land on a menu page.
    if (Pod_Menu_Mode == 0) Pod_Mode_prev = Pod_Mode;
    Pod_Menu_Mode = 1;
    Pod_Mode = page;
    Pod_Menu_Timeout = kMenuTimeout;
}

void Keys::leave_menu() {
    Pod_Mode = p_.client.edition() ? kModeGroup : Pod_Mode_prev;
    Pod_Menu_Mode = 0;
    Pod_Menu_Timeout = 0;
    send("TX\r");
}

} // namespace pod5x
