/*
 * Keeps the pod's copy of the controller's state and updates it from the lines the controller
 * sends. scan hands each line to scan_client with this object as the set of operations, and the
 * scanner calls back the method that fits. Channel methods turn the letter into an index with
 * chan_to_idx and drop the call when it lies outside the records. data_init fills in the defaults
 * that later lines overwrite, and report answers over the link through send.
 */
#include "pod5x/CommandParser/client.hpp"

#include <cstdio>
#include <cstring>

#include "pod5x/Drivers/link.hpp"
#include "pod5x/ui/keys.hpp"
#include "pod5x/ui/screens.hpp"
#include "pod_common/scan_numbers.hpp"

namespace pod5x {

namespace {

constexpr const char* kDefaultLabels[kChannelRecords] = {"365?", "470?", "530?", "630?"};

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

void Client::send(const char* text) { p_.link.main_cpu_tx_puts(text); }

void Client::data_init() {
    for (int i = 0; i < kChannelRecords; ++i) {
        Channel_data[i] = Chan_record{};
        pod::copy_field(Channel_data[i].label, kDefaultLabels[i]);
    }
    SystemConfig[kModelCode] = 0;
    SystemConfig[kChannelCount] = 3;
    // The eight bytes are the seven letters and the zero, so each of these fields must hold at
    // least eight.
    for (char* text : {qVx_Model, qVx_Serial, qVx_FW, qVx_HW, qVx_Data})
        std::memcpy(text, "Unknown", 8);
    backlight = 5;
    contrast = 50;
    allow_buttons = 1;
    LEDs_on = 0;
    // An OEM build takes its name and code from the build, so they are set here, after the
    // defaults above that would otherwise overwrite them.
    if (Variant::OEM_version != 0) set_model("");
    p_.screens.DISP_set_backlight();
}

void Client::scan(Port port, char* line) { scan_client(*this, port, line); }

// These are the codes set_model gives to "qV-530-I" and to the OEM builds. store_LAM asks at the
// time a label arrives, so a later model change does not rewrite labels already stored.
bool Client::edition() const {
    const std::uint8_t m = model_code();
    return m == 'W' || m == 'P' || m == 'Q';
}

// Relies on the order of the mode values: each mode up to kModeGroup counts as a channel screen.
bool Client::in_channel_screens() const { return p_.keys.Pod_Mode <= kModeGroup; }

// Any other character in sel or on leaves that flag as it was, while the level is passed on in
// either case.
void Client::set_chan_state(char letter, char sel, char on, std::uint32_t level) {
    const std::uint8_t idx = chan_to_idx(letter);
    if (idx >= kChannelRecords) return;
    Chan_record& ch = Channel_data[idx];
    if (sel == 'S') ch.set(kFlagSelected, true);
    if (sel == 'X') ch.set(kFlagSelected, false);
    if (on == 'N') ch.set(kFlagOn, true);
    if (on == 'F') ch.set(kFlagOn, false);
    set_chan_level(nullptr, letter, level);
}

void Client::parse_CSS(Port, const char* groups, const char* end) {
    pod::for_each_state_group(groups, end,
                              [this](char letter, char sel, char on, std::uint32_t level) {
                                  set_chan_state(letter, sel, on, level);
                              });
    // Recomputed from all records, since a line may name only some channels and one left out may
    // still be on.
    LEDs_on = 0;
    for (const Chan_record& ch : Channel_data)
        if (ch.on()) LEDs_on = 1;
}

void Client::store_LAM(Port, char letter, const char* text) {
    const std::uint8_t idx = chan_to_idx(letter);
    if (idx >= kChannelRecords) return;
    char(&label)[10] = Channel_data[idx].label;
    // The editions name their channels A to C without the wavelength sign.
    if (edition() && idx < 3) return pod::copy_line_field(label, text);
    // The glyph takes position 0, so the text is copied from position 1.
    label[0] = kLambdaGlyph;
    pod::copy_line_field(label, text, 1);
}

void Client::set_LAM(Port, char letter, std::uint32_t value, const char* number_and_label) {
    const std::uint8_t idx = chan_to_idx(letter);
    if (idx >= kChannelRecords) return;
    const float v = static_cast<float>(value) / 10.0f;
    // The value comes in tenths and is capped at 7: 65 gives 6.5, 84 gives 7.0. Without a colon
    // the old label stays.
    Channel_data[idx].setlam = v > 7.0f ? 7.0f : v;
    const char* colon = std::strchr(number_and_label, ':');
    // The label keeps the separator and at most the eight characters after
    // it, and never what lies past the line's end.
    if (colon != nullptr) pod::copy_line_field(Channel_data[idx].label, colon);
}

void Client::store_Temp(Port, char kind, char letter, std::uint32_t value) {
    const std::uint8_t idx = chan_to_idx(letter);
    if (idx >= kChannelRecords) return;
    // Keeps the low 16 bits as a signed number, so 65531 is stored as -5.
    const auto t = static_cast<std::int16_t>(value);
    if (kind == 'L') Channel_data[idx].LED_temp = t;
    if (kind == 'S') Channel_data[idx].sink_temp = t;
}

void Client::store_Volts(Port, char letter, std::uint32_t value) {
    const std::uint8_t idx = chan_to_idx(letter);
    if (idx < kChannelRecords) Channel_data[idx].volts = static_cast<std::int16_t>(value);
}

// Usage keeps the full 32-bit count of seconds.
void Client::set_usage(Port, char letter, const char* digits) {
    const std::uint8_t idx = chan_to_idx(letter);
    if (idx < kChannelRecords) Channel_data[idx].usage = pod::number_u32(digits);
}

void Client::backlight_changed() { p_.screens.DISP_set_backlight(); }

void Client::writing_NV(Port) { p_.screens.show_writing_NV(); }

// A model text names the model and the channels shown; the editions'
// builds name themselves whatever the controller says.
void Client::set_model(const char* text) {
    struct Model {
        const char* prefix;
        std::uint8_t code;
        std::uint8_t channels;
    };
    // The first matching prefix wins, so "qV-530-I" must stand before "qV-530", which it also
    // begins with. A text that matches none leaves code and channel count unchanged.
    static constexpr Model kModels[] = {
        {"qV-530-I", 'W', 3}, {"qV-530", 'C', 3}, {"qV-520", 'B', 2}};
    if (Variant::OEM_version != 0) {
        const bool kestra = Variant::OEM_version == 1;
        SystemConfig[kModelCode] = kestra ? 'P' : 'Q';
        SystemConfig[kChannelCount] = 3;
        pod::copy_field(qVx_Model, kestra ? "KESTRA 310" : "TN wLS");
        return;
    }
    for (const Model& m : kModels) {
        if (!starts_with(text, m.prefix)) continue;
        SystemConfig[kModelCode] = m.code;
        SystemConfig[kChannelCount] = m.channels;
        return;
    }
}

void Client::store(Port, StoreKind kind, const char* text) {
    switch (kind) {
    case StoreKind::model: set_model(text); break;
    case StoreKind::serial: pod::copy_line_field(qVx_Serial, text); break;
    case StoreKind::firmware: pod::copy_line_field(qVx_FW, text); break;
    case StoreKind::hardware: pod::copy_line_field(qVx_HW, text); break;
    case StoreKind::data: pod::copy_line_field(qVx_Data, text); break;
    }
}

void Client::report(Port, std::uint8_t mask) {
    if ((mask & (report_mask::kRead | report_mask::kVersion)) == 0) return;
    // Prefix, newline and zero take 11 bytes, which leaves 13 characters for Pod_FW.
    char line[24];
    std::snprintf(line, sizeof line, "XPOD_VER=%s\n", p_.Pod_FW);
    send(line);
}

} // namespace pod5x
