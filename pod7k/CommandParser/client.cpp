#include "pod7k/CommandParser/client.hpp"

#include <cstdio>

#include "pod7k/Drivers/link.hpp"
#include "pod7k/ui/buttons.hpp"
#include "pod7k/ui/screens.hpp"
#include "pod_common/scan_numbers.hpp"
#include "qV_Commands_client.hpp"

namespace pod7k {

namespace {

constexpr std::uint16_t kDefaultLambda[kLedPositions] = {365, 385, 405, 435, 460, 470, 490, 500,
                                                         525, 550, 580, 595, 635, 660, 740, 770};
constexpr const char* kDefaultLabels[kChannelRecords] = {"365", "470", "530", "630",
                                                         "ANE", "ANF", "ANG", "ANH"};
constexpr std::uint16_t kDefaultLedKey[kLedChannels] = {13, 19, 25, 31};

} // namespace

// The one transmit path to the controller.
void Client::send(const char* text) { p_.link.send(text); }

void Client::data_init() {
    for (int i = 0; i < kChannelRecords; ++i) {
        Channel_data[i] = Chan_record{};
        copy_field(Channel_data[i].label, kDefaultLabels[i]);
        if (i < kLedChannels) Channel_data[i].LED_key = kDefaultLedKey[i];
    }
    for (int i = 0; i < kLedPositions; ++i) Lambda[i] = kDefaultLambda[i];
    copy_field(qVx_Model, "Unknown");
    copy_field(qVx_Serial, "Unknown");
    copy_field(qVx_FW, "Unknown");
    copy_field(qVx_HW, "Unknown");
    for (auto& fw : back_FW) copy_field(fw, "Unknown");
    backlight = 15;
    contrast = 50;
    allow_buttons = 1;
    LEDs_on = 0;
    select_when_loaded = 0;
    p_.screens.DISP_set_backlight();
}

// Bars are redrawn only where the current screen shows that channel.
void Client::redraw_bar(std::uint8_t idx) { p_.screens.write_channel_graphic(idx); }

void Client::set_chan_state(char letter, char sel, char on, std::uint32_t level) {
    const std::uint8_t idx = chan_to_idx(letter);
    if (idx >= kChannelRecords) return;
    Chan_record& ch = Channel_data[idx];
    if (sel == 'S') ch.selected = 1;
    if (sel == 'X') ch.selected = 0;
    if (on == 'N') ch.on = 1;
    if (on == 'F') ch.on = 0;
    set_chan_level(nullptr, letter, level);
    // Only the LED channels have an LED key; the analogue outputs have none.
    if (idx < kLedChannels) {
        p_.buttons.button_LED(static_cast<std::uint8_t>(ch.LED_key), ch.selected != 0);
        p_.buttons.set_toggle(static_cast<std::uint8_t>(ch.LED_key), sel == 'S');
    }
}

void Client::parse_CSS(Port, const char* groups, const char* end) {
    pod::for_each_state_group(groups, end,
                              [this](char letter, char sel, char on, std::uint32_t level) {
                                  set_chan_state(letter, sel, on, level);
                              });
    LEDs_on = 0;
    for (int i = 0; i < kLedChannels; ++i)
        if (Channel_data[i].on == 1) LEDs_on = 1;
    p_.Init_Flags |= kControllerAnswered;
    p_.screens.disp_refresh();
}

void Client::parse_CSM(Port, const char* groups, const char* end) {
    for (const char* g = groups; g + 1 < end;) {
        const std::uint8_t idx = chan_to_idx(g[0]);
        if (idx >= kChannelRecords) break;
        const velk::Decimal level = pod::level_between(g + 1, end);
        if (level.value <= 100) {
            Channel_data[idx].level = static_cast<std::uint8_t>(level.value);
            redraw_bar(idx);
        }
        g = level.end;
    }
}

bool Client::in_channel_screens() const { return p_.buttons.Pod_Mode <= kModeAnalogueOutputs; }

void Client::all_changed() { p_.screens.disp_refresh(); }

// Only the LED channels have an LED key.
void Client::deselected(int i) {
    if (i < kLedChannels)
        p_.buttons.button_LED(static_cast<std::uint8_t>(Channel_data[i].LED_key), false);
}

void Client::set_Analogue_Control(Port, char letter, std::uint8_t value) {
    const std::uint8_t idx = chan_to_idx(letter);
    if (idx >= kLedChannels) return;
    Channel_data[idx].analogue = value;
    redraw_bar(idx);
}

void Client::store_LAM(Port, char letter, const char* text) {
    const std::uint8_t idx = chan_to_idx(letter);
    if (idx >= kLedChannels) return;
    Chan_record& ch = Channel_data[idx];
    p_.buttons.button_LED(static_cast<std::uint8_t>(ch.LED_key), false);
    ch.lambda_nm =
        static_cast<std::uint16_t>(velk::read_decimal<velk::Overflow::clamp31>(text).value);
    copy_field(ch.label, text);
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << idx);
    for (int pos = kLedPositions - 1; pos >= 0; --pos) {
        if (Lambda[pos] != ch.lambda_nm) continue;
        ch.LED_key = Lambda_Button[pos];
        if (select_when_loaded & bit) {
            select_when_loaded = static_cast<std::uint8_t>(select_when_loaded & ~bit);
            static constexpr const char* kSelect[kLedChannels] = {"CAS\n", "CBS\n", "CCS\n",
                                                                  "CDS\n"};
            send(kSelect[idx]);
        }
        if (ch.selected == 1) p_.buttons.button_LED(Lambda_Button[pos], true);
    }
    store(nullptr, StoreKind::none, text);
}

void Client::store_lambda(Port, char letter, char digit, std::uint32_t nm) {
    const std::uint8_t pos = lambda_to_idx(letter, digit);
    if (pos < kLedPositions) Lambda[pos] = static_cast<std::uint16_t>(nm);
}

void Client::set_LAM(Port, char letter, const char* number_and_label) {
    const std::uint8_t idx = chan_to_idx(letter);
    if (idx >= kChannelRecords) return;
    const char* colon = number_and_label;
    while (*colon != ':' && *colon != '\0') ++colon;
    if (*colon != ':') return;
    // The label keeps the separator as its first character.
    copy_field(Channel_data[idx].label, colon);
}

void Client::store_Temp(Port, char kind, char letter, std::uint32_t value) {
    const auto t = static_cast<std::int16_t>(value);
    if (kind == 'E') {
        if (letter == 'A') Ambient_Temp = t;
        if (letter == 'C') Board_Temp = t;
        return;
    }
    const std::uint8_t idx = chan_to_idx(letter);
    if (idx >= kLedChannels) return;
    Chan_record& ch = Channel_data[idx];
    if (kind == 'L') ch.LED_temp = t;
    if (kind == 'S') ch.sink_temp = t;
    if (kind == 'P') ch.PSU_temp = t;
}

void Client::store_Volts(Port, char letter, std::uint32_t value) {
    const std::uint8_t idx = chan_to_idx(letter);
    if (idx >= kLedChannels) return;
    Channel_data[idx].volts = static_cast<std::int16_t>(value);
    if (p_.buttons.Pod_Mode == kModeDiagnostics1) p_.screens.disp_refresh();
}

// Usage keeps the full 32-bit count of seconds.
void Client::set_usage(Port, char letter, const char* digits) {
    const std::uint8_t idx = chan_to_idx(letter);
    if (idx < kLedChannels) Channel_data[idx].usage = pod::number_u32(digits);
}

void Client::backlight_changed() { p_.screens.DISP_set_backlight(); }
void Client::contrast_changed() { p_.screens.disp_set_contrast(); }

void Client::store(Port, StoreKind kind, const char* text) {
    switch (kind) {
    case StoreKind::model: p_.screens.set_model_name(text); break;
    case StoreKind::serial: copy_field(qVx_Serial, text); break;
    case StoreKind::firmware: copy_field(qVx_FW, text); break;
    case StoreKind::hardware: copy_field(qVx_HW, text); break;
    case StoreKind::backend: {
        // "A=..." : the letter picks the entry, the text after "=" is stored.
        const std::uint8_t idx = chan_to_idx(text[0]);
        if (idx < kLedChannels && text[1] != '\0') copy_field(back_FW[idx], text + 2);
        break;
    }
    case StoreKind::none: break;
    }
    const std::uint8_t mode = p_.buttons.Pod_Mode;
    if (mode <= 1 || mode == 3 || mode == 7 || mode == 8) p_.screens.disp_refresh();
}

void Client::report(Port, std::uint8_t mask) {
    char line[40];
    if (mask & report_mask::kModel) {
        std::snprintf(line, sizeof line, "POD_MODEL=%s\n", Variant::kModel);
        send(line);
    }
    if (mask & (report_mask::kVersion | report_mask::kFirmware)) {
        std::snprintf(line, sizeof line, "XPOD_FW=%s%d\n", Variant::kPodFW,
                      Variant::getBuildNumber());
        send(line);
    }
    if (mask & report_mask::kHardware) {
        std::snprintf(line, sizeof line, "XPOD_HW=%s\n", p_.Pod_HW);
        send(line);
    }
}

// The scanner of the controller's lines runs over the mirror's own operations.
void Client::scan(Port port, char* line) { scan_client(*this, port, line); }

} // namespace pod7k
