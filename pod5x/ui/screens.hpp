// Every screen of the pod's display, drawn into the panel's frame buffer
// from what the client knows and the mode the keys have chosen; the splash
// with the model line; the redraw every tick once the panel is live.
#pragma once
#include <cstdint>

#include "pod5x/Drivers/display.hpp"
#include "pod5x/image_fwd.hpp"
#include "pod_common/level_bar.hpp"

namespace pod5x {

class Client;
class Keys;
class Link;
struct CheckIns;

extern const std::uint8_t* const Splash; // 1024 bytes in the frame buffer's layout

// Where bar `index` stands when `channels` channels are shown.
pod::BarPlace bar_place(int channels, int index);

class Screens {
  public:
    // What this component reaches of the image.
    struct Context {
        Display& display; // the panel drawn on
        Link& link;
        Client& client; // what is shown, and the display settings
        const Keys& keys;
        const CheckIns& check_ins;
        const char (&Pod_FW)[10];
        const char (&Pod_HW)[10];
        // The watchdog scheme's figures on the diagnostics screen.
        const std::uint8_t& WD_CR_LO;
        const std::uint8_t& WD_RST;
        const std::uint16_t& reboot_timer;
    };
    explicit Screens(const Context& p) : p_(p), frame_(p.display.frame) {}

    static constexpr std::uint16_t kRedrawTicks = 20;    // 100 ms
    static constexpr std::uint16_t kWritingNVTicks = 50; // 250 ms

    std::uint16_t redraw_timer = 0;
    std::uint16_t NV_timer = 0;

    // The panel's step (every display interval), with the splash and the
    // first screen when the panel asks for them; the redraw (every tick).
    void display_step();
    void disp_redraw();

    // The backlight as the client holds it, limited to 100.
    void DISP_set_backlight();

    void draw_screen();
    void draw_on_off();
    void show_writing_NV();
    void disp_splash();

  private:
    bool live() const { return p_.display.live(); }
    void draw_top_row();
    void draw_bars();
    void draw_settings();
    void display_info_1();
    void display_info_2();
    void display_diagnostics_1();
    void line_at(int y, const char* text) { frame_.puts(y, 0, text, false); }
    Context p_;
    Frame& frame_;
};

} // namespace pod5x
