// The three-channel pod's mirror of its controller: channel flags, levels,
// labels, temperatures, voltages, usage, identity texts, the model code with
// the number of channels shown, and the display settings, kept current from
// the controller's lines; and the one answer the pod gives.
#pragma once
#include <cstdint>

#include "pod5x/CommandParser/qV_Commands_client.hpp"
#include "pod5x/image_fwd.hpp"
#include "pod_common/channel_ops.hpp"
#include "pod_common/display_settings.hpp"
#include "pod_common/text_field.hpp"

namespace pod5x {

class Screens;
class Keys;
class Link;

// Bits of a channel's flags byte.
inline constexpr std::uint8_t kFlagOn = 1;
inline constexpr std::uint8_t kFlagSelected = 2;

struct Chan_record {
    std::uint32_t usage = 0; // seconds
    float setlam = 0;        // the "XSETLAM:" value / 10, at most 7.0
    std::int16_t LED_temp = 0;
    std::int16_t sink_temp = 0;
    std::int16_t volts = 0; // hundredths of a volt
    std::uint8_t flags = 0;
    std::uint8_t level = 0;
    char label[10] = {};

    bool on() const { return (flags & kFlagOn) != 0; }
    bool selected() const { return (flags & kFlagSelected) != 0; }
    void set(std::uint8_t bit, bool value) {
        flags = static_cast<std::uint8_t>(value ? (flags | bit) : (flags & ~bit));
    }
};

inline constexpr int kChannelRecords = 4; // A to D
inline constexpr std::uint8_t kNoIndex = 255;
inline constexpr std::uint8_t kSimultaneous = 8; // the letter "S"
// Character code of the wavelength sign in the font.
inline constexpr char kLambdaGlyph = 11;

constexpr std::uint8_t chan_to_idx(char c) {
    if (c >= 'A' && c <= 'D') return static_cast<std::uint8_t>(c - 'A');
    if (c == 'S') return kSimultaneous;
    return kNoIndex;
}

// SystemConfig: the model code and the number of channels shown.
enum : std::uint8_t { kModelCode = 0, kChannelCount = 1 };

class Client : public pod::DisplaySettings<Client, Port>, public pod::ChannelOps<Client, Port> {
  public:
    using Port = pod5x::Port;
    // What this component reaches of the image.
    struct Context {
        Link& link;
        Screens& screens;
        Keys& keys; // the mode the keys are in
        const char (&Pod_FW)[10];
    };
    explicit Client(const Context& p) : p_(p) {}

    Chan_record Channel_data[kChannelRecords]{};
    std::uint8_t SystemConfig[2] = {0, 3};
    std::uint8_t LEDs_on = 0;
    std::int16_t Ambient_Temp = 0;
    std::int16_t Board_Temp = 0;
    char qVx_Model[10] = {};
    char qVx_Serial[10] = {};
    char qVx_FW[10] = {};
    char qVx_HW[10] = {};
    char qVx_Data[10] = {};

    void data_init();
    // Scans one received line (NUL-terminated) and acts on every item in it.
    void scan(Port port, char* line);
    int channels() const { return SystemConfig[kChannelCount]; }
    std::uint8_t model_code() const { return SystemConfig[kModelCode]; }
    // The white-light and the two partner editions: they stay in Group mode.
    bool edition() const;

    // ---- the scanner's operations ----
    void parse_CSS(Port, const char* groups, const char* end);
    void store_LAM(Port, char letter, const char* text);
    void set_LAM(Port, char letter, std::uint32_t value, const char* number_and_label);
    void store_Temp(Port, char kind, char letter, std::uint32_t value);
    void store_Volts(Port, char letter, std::uint32_t value);
    void set_usage(Port, char letter, const char* digits);
    void writing_NV(Port);
    void store(Port, StoreKind kind, const char* text);
    void report(Port, std::uint8_t mask);
    // What a change of the display settings does; the contrast reaches
    // the display with its next step.
    void backlight_changed();
    void contrast_changed() {}

    // ---- what the shared channel operations need; the screen is redrawn
    // as a whole every 100 ms ----
    static constexpr int kRecords = kChannelRecords;
    static constexpr int kSimultaneous = pod5x::kSimultaneous;
    static constexpr int kSwitchedBySimultaneous = kChannelRecords;
    static std::uint8_t index_of(char letter) { return chan_to_idx(letter); }
    bool is_on(int i) const { return Channel_data[i].on(); }
    bool is_selected(int i) const { return Channel_data[i].selected(); }
    void set_on(int i, bool on) { Channel_data[i].set(kFlagOn, on); }
    void set_selected(int i, bool s) { Channel_data[i].set(kFlagSelected, s); }
    std::uint8_t& level_of(int i) { return Channel_data[i].level; }
    bool in_channel_screens() const;
    void channel_changed(int) {}
    void all_changed() {}
    void deselected(int) {}
    void send(const char* text);

  private:
    void set_chan_state(char letter, char sel, char on, std::uint32_t level);
    void set_model(const char* text);
    Context p_;
};

} // namespace pod5x
