// The pod's mirror of its controller: channel states, levels, LED
// wavelengths and labels, identity texts, temperatures, voltages, usage,
// display settings and the key lock, kept current from the controller's
// lines; and the few answers the pod gives.
#pragma once
#include <cstdint>

#include "pod7k/image_fwd.hpp"
#include "pod_common/channel_ops.hpp"
#include "pod_common/display_settings.hpp"
#include "pod_common/text_field.hpp"
#include "qV_Commands_client.hpp"

namespace pod7k {

class Buttons;
class Screens;
class Link;

struct Chan_record {
    std::uint32_t usage = 0; // seconds
    std::uint16_t LED_key = 0;
    std::int16_t LED_temp = 0;
    std::int16_t sink_temp = 0;
    std::int16_t PSU_temp = 0;
    std::int16_t volts = 0; // hundredths of a volt
    std::uint16_t lambda_nm = 0;
    std::uint8_t on = 0;
    std::uint8_t selected = 0;
    std::uint8_t analogue = 0;
    std::uint8_t level = 0;
    char label[4] = {};
};

inline constexpr int kChannelRecords = 8; // A to D, and their analogue outputs E to H
inline constexpr int kLedChannels = 4;
inline constexpr int kLedPositions = 16;
inline constexpr std::uint8_t kNoIndex = 255;

// The LED key of each LED position A0 .. D3.
inline constexpr std::uint8_t Lambda_Button[kLedPositions] = {13, 14, 15, 16, 19, 20, 21, 22,
                                                              25, 26, 27, 28, 31, 32, 33, 34};

constexpr std::uint8_t chan_to_idx(char c) {
    if (c >= 'A' && c <= 'H') return static_cast<std::uint8_t>(c - 'A');
    if (c == 'S') return 8;
    if (c == 'T') return 9;
    return kNoIndex;
}
constexpr std::uint8_t lambda_to_idx(char letter, char digit) {
    if (letter < 'A' || letter > 'D' || digit < '0' || digit > '3') return kNoIndex;
    return static_cast<std::uint8_t>((letter - 'A') * 4 + (digit - '0'));
}

class Client : public pod::DisplaySettings<Client, Port>, public pod::ChannelOps<Client, Port> {
  public:
    using Port = pod7k::Port;
    // What this component reaches of the image.
    struct Context {
        Link& link;
        Screens& screens;
        Buttons& buttons;         // the LED keys' indicators and the mode shown
        std::uint8_t& Init_Flags; // the controller has answered
        const char (&Pod_HW)[20];
    };
    explicit Client(const Context& p) : p_(p) {}

    Chan_record Channel_data[kChannelRecords]{};
    std::uint16_t Lambda[kLedPositions]{};
    std::uint8_t LEDs_on = 0;
    std::int16_t Ambient_Temp = 0;
    std::int16_t Board_Temp = 0;
    char qVx_Model[20] = {};
    char qVx_Serial[20] = {};
    char qVx_FW[20] = {};
    char qVx_HW[20] = {};
    char back_FW[kLedChannels][10] = {};
    std::uint8_t select_when_loaded = 0;

    // The defaults the pod starts from.
    void data_init();
    // Scans one received line (NUL-terminated) and acts on every item in it.
    void scan(Port port, char* line);

    // ---- the scanner's operations ----
    void parse_CSS(Port, const char* groups, const char* end);
    void parse_CSM(Port, const char* groups, const char* end);
    void set_Analogue_Control(Port, char letter, std::uint8_t value);
    void store_LAM(Port, char letter, const char* text);
    void store_lambda(Port, char letter, char digit, std::uint32_t nm);
    void set_LAM(Port, char letter, const char* number_and_label);
    void store_Temp(Port, char kind, char letter, std::uint32_t value);
    void store_Volts(Port, char letter, std::uint32_t value);
    void set_usage(Port, char letter, const char* digits);
    void store(Port, StoreKind kind, const char* text);
    void report(Port, std::uint8_t mask);
    // What a change of the display settings does.
    void backlight_changed();
    void contrast_changed();

    // ---- what the shared channel operations need ----
    static constexpr int kRecords = kChannelRecords;
    static constexpr int kSimultaneous = 8;
    static constexpr int kSwitchedBySimultaneous = kLedChannels;
    static std::uint8_t index_of(char letter) { return chan_to_idx(letter); }
    bool is_on(int i) const { return Channel_data[i].on == 1; }
    bool is_selected(int i) const { return Channel_data[i].selected == 1; }
    void set_on(int i, bool on) { Channel_data[i].on = on ? 1 : 0; }
    void set_selected(int i, bool s) { Channel_data[i].selected = s ? 1 : 0; }
    std::uint8_t& level_of(int i) { return Channel_data[i].level; }
    bool in_channel_screens() const;
    // Bars are redrawn only where the current screen shows that channel.
    void channel_changed(int i) { redraw_bar(static_cast<std::uint8_t>(i)); }
    void all_changed();
    void deselected(int i);
    void send(const char* text);

  private:
    void set_chan_state(char letter, char sel, char on, std::uint32_t level);
    void redraw_bar(std::uint8_t idx);
    Context p_;
};

using pod::copy_field;

} // namespace pod7k
