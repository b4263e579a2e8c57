// The pod's 14 keys as one 16-bit key word (bit set = pressed): the key
// table says for every bit where its input is and what the key does. The
// key scan samples the inputs every scan interval, debounces them over two
// samples, repeats held up and down keys, times the Mode key, and turns
// presses into host commands and mode changes.
#pragma once
#include <cstdint>

#include "board/periph.hpp"
#include "pod5x/image_fwd.hpp"

namespace pod5x {

class Client;
class Screens;
class Link;

// Operating modes; modes 2 to 5 are the menu pages.
inline constexpr std::uint8_t kModeSingle = 0;
inline constexpr std::uint8_t kModeGroup = 1;
inline constexpr std::uint8_t kModeSettings = 2;
inline constexpr std::uint8_t kModeInfo1 = 3;
inline constexpr std::uint8_t kModeInfo2 = 4;
inline constexpr std::uint8_t kModeDiagnostics1 = 5;

enum class KeyRole : std::uint8_t { none, channel, up, down, on_off, mode };

inline constexpr board::Pin kNoPin{0, 0};
inline constexpr int kKeyBits = 16;

struct Key_def {
    board::Pin in; // low while pressed (pull-up)
    KeyRole role;
    std::uint8_t chan; // channel 0 to 3 of a channel, up or down key
    const char* name;  // nullptr: no key on this bit
};

// clang-format off
inline constexpr Key_def Key_defs[kKeyBits] = {
    {board::PE(0),  KeyRole::channel, 0, "Chan_A"},
    {kNoPin,        KeyRole::none,    0, nullptr},
    {kNoPin,        KeyRole::none,    0, nullptr},
    {board::PE(3),  KeyRole::down,    0, "A_Down"},
    {board::PE(4),  KeyRole::up,      0, "A_Up"},
    {board::PE(5),  KeyRole::up,      1, "B_Up"},
    {board::PE(6),  KeyRole::down,    1, "B_Down"},
    {board::PE(7),  KeyRole::mode,    0, "Mode"},
    {board::PE(8),  KeyRole::channel, 1, "Chan_B"},
    {board::PE(9),  KeyRole::on_off,  0, "OnOff"},
    {board::PE(10), KeyRole::up,      3, "D_Up"},
    {board::PE(11), KeyRole::down,    3, "D_Down"},
    {board::PE(12), KeyRole::down,    2, "C_Down"},
    {board::PE(13), KeyRole::up,      2, "C_Up"},
    {board::PE(14), KeyRole::channel, 3, "Chan_D"},
    {board::PE(15), KeyRole::channel, 2, "Chan_C"},
};
// clang-format on

constexpr std::uint16_t keys_with(KeyRole a, KeyRole b = KeyRole::none) {
    std::uint16_t word = 0;
    for (int bit = 0; bit < kKeyBits; ++bit)
        if (Key_defs[bit].role != KeyRole::none &&
            (Key_defs[bit].role == a || Key_defs[bit].role == b))
            word = static_cast<std::uint16_t>(word | (1u << bit));
    return word;
}
inline constexpr std::uint16_t kUpDownKeys = keys_with(KeyRole::up, KeyRole::down);
static_assert(kUpDownKeys == 0x3C78, "eight up and down keys");
static_assert(keys_with(KeyRole::channel, KeyRole::mode) == 0xC181, "four channel keys and Mode");

class Keys {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Gpio& gpio;
        Link& link;
        Client& client;
        Screens& screens;
    };
    explicit Keys(const Context& p) : p_(p) {}

    // Scan counts, in key scans of 10 ms.
    static constexpr std::uint16_t kChangeDelay = 15;  // 150 ms until a held key repeats
    static constexpr std::uint16_t kRepeatDelay = 5;   // then every 50 ms
    static constexpr std::uint16_t kModeHold = 100;    // 1 s
    static constexpr std::uint16_t kMenuTimeout = 500; // 5 s

    std::uint16_t Buttons = 0;
    std::uint16_t ButtonsPrev = 0;
    std::uint16_t ButtonsChanged = 0;
    std::uint16_t ButtonsBounce = 0;
    std::uint16_t ButtonsChangedTimer = 0;
    std::uint8_t Pod_Mode = kModeSingle;
    std::uint8_t Pod_Mode_prev = kModeSingle;
    std::uint8_t Pod_Menu_Mode = 0;
    std::uint16_t Pod_Menu_Timeout = 0;
    std::uint16_t Mode_Button_Timer = 0;
    std::uint8_t Mode_Selected = 0;

    void Init_keys();
    // One key scan: sample, debounce, repeat, time, act.
    void get_buttons();
    // Every other selected channel deselected and, if on, switched off;
    // `chan` kNoChannel: all of them.
    void channel_solo(int chan);
    static constexpr int kNoChannel = -1;

  private:
    std::uint16_t sample() const;
    void run_timers();
    void handle_buttons(std::uint16_t changed);
    void press(const Key_def& def);
    void channel_key(int chan);
    void level_key(const Key_def& def);
    void on_off_key();
    void mode_released();
    void mode_held();
    bool mode_key_timing() const { return Mode_Button_Timer != 0; }
    void enter_menu(std::uint8_t page);
    void leave_menu();
    void send_for(const char* format, int chan);
    void send(const char* text);
    Context p_;
};

} // namespace pod5x
