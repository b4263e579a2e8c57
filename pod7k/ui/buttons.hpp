// The pod's 42 keys: one constant table says for every key where its input
// and indicator are, which handler it has, in which modes it works and how
// it behaves (plain, auto-repeat, press-and-hold, toggle, clears the preset
// shown). The Button task samples the keys every scan period and turns level
// changes into the handlers' events; the handlers send host commands, switch
// the operating mode and light indicators.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "pod7k/image_fwd.hpp"

namespace pod7k {

class Client;
class Screens;
class Link;
struct TaskPause;

// Operating modes.
enum : std::uint8_t {
    kModeWhite = 0,
    kModeAdvanced = 1,
    kModeAnalogueSetup = 2,
    kModeAnalogueOutputs = 3,
    kModeFunctionGenerator = 4,
    kModeSettings = 5,
    kModeInformation1 = 6,
    kModeInformation2 = 7,
    kModeDiagnostics1 = 8,
};

// Behaviour bits of a key.
enum : std::uint16_t {
    kPlain = 1,
    kAutoRepeat = 2,
    kPressHold = 4,
    kToggle = 8,
    kClearsPreset = 16,
};

// Events a handler receives: a press or release (for toggles, the new
// toggle state), or an auto-repeat step / the hold time reached.
enum : int { kReleased = 0, kPressed = 1, kRepeatOrHold = 8 };

inline constexpr int kKeys = 42;
inline constexpr board::Pin kNoPin{0, 0};

class Buttons;
struct Button_var;
struct Button_def;
using ButtonHandler = void (Buttons::*)(const Button_def&, Button_var&, int event);

struct Button_def {
    board::Pin in;  // low while pressed (pull-up)
    board::Pin LED; // high lights the indicator; kNoPin: none
    ButtonHandler handler;
    std::uint16_t modes; // bit n: works in mode n
    std::uint16_t kind;
    const char* name; // the handler's name without its prefix
};

struct Button_var {
    std::uint8_t id = 0;
    std::uint8_t pressed = 0;
    std::uint16_t timer = 0;
    std::uint8_t flags = 0; // kToggleState
};
inline constexpr std::uint8_t kToggleState = 2;

class Buttons {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        board::Gpio& gpio; // the keys and their indicators
        const TaskPause& pause;
        Link& link;
        Client& client;
        Screens& screens;
        const std::uint8_t& Init_Flags; // the keys wait for the live display
        TaskSlot& slot;
    };
    explicit Buttons(const Context& p) : p_(p) {}

    std::uint8_t Pod_Mode = kModeWhite;
    std::uint8_t Pre_W = 1;
    std::uint8_t Pre_A = 0;
    std::uint8_t remember_Pre_W = 0;
    std::uint8_t Mode_prev = 0;
    std::uint16_t auto_repeat_time = 16;
    std::uint16_t press_hold_time = 100;
    Button_var Button_vars[kKeys]{};

    void task_install_Buttons();
    static void task_buttons_code(void* self);
    void Init_buttons();
    // One pass over the keys, 41 down to 0.
    void scan_pass();

    void button_LED(std::uint8_t key, bool lit);
    void set_toggle(std::uint8_t key, bool on);
    void button_deselect(std::uint8_t key);
    void Pre_LEDs_Off();
    void Adv_LEDs_Off();
    void set_LED_Analogue(std::uint8_t chan, std::uint8_t value);

    // ---- the handlers of the key table ----
    void button_White(const Button_def&, Button_var&, int event);
    void button_Pre_LH(const Button_def&, Button_var&, int event);
    void button_Pre_RH(const Button_def&, Button_var&, int event);
    void button_Up(const Button_def&, Button_var&, int event);
    void button_Down(const Button_def&, Button_var&, int event);
    void button_OnOff(const Button_def&, Button_var&, int event);
    void button_Advanced(const Button_def&, Button_var&, int event);
    void button_LED_key(const Button_def&, Button_var&, int event);
    void button_Chan_Up_Down(const Button_def&, Button_var&, int event);
    void button_Opto(const Button_def&, Button_var&, int event);
    void button_F1(const Button_def&, Button_var&, int event);
    void button_Indicator(const Button_def&, Button_var&, int event);
    void button_Settings(const Button_def&, Button_var&, int event);

  private:
    void run();
    void key_changed(const Button_def& def, Button_var& var, bool sample);
    void auto_repeater(const Button_def& def, Button_var& var, int event);
    void toggler(const Button_def& def, Button_var& var, int event);
    void press_and_holder(const Button_def& def, Button_var& var, int event);
    void call(const Button_def& def, Button_var& var, int event) {
        (this->*def.handler)(def, var, event);
    }
    void leave_white_mode();
    void enter_advanced_lights();
    void show_preset_name(char bank, int n);
    void send(const char* text);
    Context p_;
};

using namespace board::ports;

inline constexpr std::uint16_t kAllModes = 0x1FF;

// clang-format off
inline constexpr Button_def Button_defs[kKeys] = {
    {PE(14), PE(13), &Buttons::button_White,        kAllModes, kPlain,      "White"},
    {PE(12), PE(11), &Buttons::button_Pre_LH,       kAllModes, kPressHold,  "Pre_LH1"},
    {PA(7),  PA(6),  &Buttons::button_Pre_LH,       kAllModes, kPressHold,  "Pre_LH2"},
    {PA(5),  PA(4),  &Buttons::button_Pre_LH,       kAllModes, kPressHold,  "Pre_LH3"},
    {PA(2),  PA(1),  &Buttons::button_Pre_LH,       kAllModes, kPressHold,  "Pre_LH4"},
    {PD(8),  kNoPin, &Buttons::button_Up,           kAllModes, kAutoRepeat, "Up"},
    {PD(9),  kNoPin, &Buttons::button_Down,         kAllModes, kAutoRepeat, "Down"},
    {PF(9),  PF(8),  &Buttons::button_OnOff,        kAllModes, kToggle,     "OnOff"},
    {PG(2),  PD(15), &Buttons::button_Advanced,     kAllModes, kPressHold,  "Advanced"},
    {PC(10), PC(11), &Buttons::button_Pre_RH,       0x002, kPressHold, "Pre_RH1"},
    {PC(2),  PC(1),  &Buttons::button_Pre_RH,       0x002, kPressHold, "Pre_RH2"},
    {PE(2),  PE(3),  &Buttons::button_Pre_RH,       0x002, kPressHold, "Pre_RH3"},
    {PC(14), PC(15), &Buttons::button_Pre_RH,       0x002, kPressHold, "Pre_RH4"},
    {PD(1),  PD(2),  &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "A0"},
    {PC(9),  PA(8),  &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "A1"},
    {PE(4),  PE(5),  &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "A2"},
    {PE(0),  PE(1),  &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "A3"},
    {PE(6),  kNoPin, &Buttons::button_Chan_Up_Down, 0x022, kAutoRepeat | kClearsPreset, "A_Up"},
    {PC(13), kNoPin, &Buttons::button_Chan_Up_Down, 0x022, kAutoRepeat | kClearsPreset, "A_Down"},
    {PD(3),  PD(4),  &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "B0"},
    {PG(11), PG(12), &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "B1"},
    {PB(6),  PB(7),  &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "B2"},
    {PB(8),  PB(9),  &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "B3"},
    {PF(6),  kNoPin, &Buttons::button_Chan_Up_Down, 0x022, kAutoRepeat | kClearsPreset, "B_Up"},
    {PF(7),  kNoPin, &Buttons::button_Chan_Up_Down, 0x022, kAutoRepeat | kClearsPreset, "B_Down"},
    {PD(5),  PD(7),  &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "C0"},
    {PG(9),  PG(10), &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "C1"},
    {PG(13), PG(14), &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "C2"},
    {PA(3),  PF(13), &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "C3"},
    {PG(0),  kNoPin, &Buttons::button_Chan_Up_Down, 0x002, kAutoRepeat | kClearsPreset, "C_Up"},
    {PG(1),  kNoPin, &Buttons::button_Chan_Up_Down, 0x002, kAutoRepeat | kClearsPreset, "C_Down"},
    {PG(5),  PG(6),  &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "D0"},
    {PC(7),  PC(8),  &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "D1"},
    {PF(12), PF(11), &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "D2"},
    {PF(14), PF(15), &Buttons::button_LED_key,      0x006, kToggle | kClearsPreset, "D3"},
    {PE(7),  kNoPin, &Buttons::button_Chan_Up_Down, 0x002, kAutoRepeat | kClearsPreset, "D_Up"},
    {PE(8),  kNoPin, &Buttons::button_Chan_Up_Down, 0x002, kAutoRepeat | kClearsPreset, "D_Down"},
    {PG(3),  PG(4),  &Buttons::button_Opto,         0x002, kToggle, "Opto"},
    {PG(7),  PG(8),  &Buttons::button_Indicator,    0x012, kToggle, "Func"},
    {PB(1),  PB(0),  &Buttons::button_F1,           0x006, kToggle, "F1"},
    {PC(5),  PC(4),  &Buttons::button_Indicator,    0x002, kToggle, "F2"},
    {PE(9),  PE(10), &Buttons::button_Settings,     0x1FE, kPressHold, "Settings"},
};
// clang-format on

constexpr int count_indicators() {
    int n = 0;
    for (const Button_def& d : Button_defs) n += d.LED == kNoPin ? 0 : 1;
    return n;
}
// Ten keys (Up, Down and the channel up/down keys) have no indicator.
static_assert(count_indicators() == 32, "32 of the 42 keys carry an indicator");

} // namespace pod7k
