// Every screen of the pod's display, drawn into the panel's frame buffer
// from what the client knows and the mode the keys have chosen, and the
// Display task that loads the panel, shows the splash and then sends the
// blocks that drawing has marked.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "pod7k/Drivers/display.hpp"
#include "pod7k/image_fwd.hpp"
#include "pod_common/level_bar.hpp"

namespace pod7k {

class Buttons;
class Client;
struct TaskPause;

extern const std::uint8_t* const Splash;       // 1920 bytes in the frame buffer's layout
extern const std::uint8_t* const AnalogueIcon; // 3 pages of 23 columns, top page first

using BarMetrics = pod::BarPlace;

class Screens {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        Display& display; // the panel drawn on
        const TaskPause& pause;
        Client& client; // what is shown, and the display settings
        const Buttons& buttons;
        std::uint8_t& Init_Flags; // the splash and the live display
        const char (&Pod_HW)[20];
        TaskSlot& slot;
    };
    explicit Screens(const Context& p) : p_(p), frame_(p.display.frame) {}

    BarMetrics bar{};

    // The display settings as the client holds them, limited to 100 and shown.
    void DISP_set_backlight();
    void disp_set_contrast();

    void disp_clear() { frame_.clear(); }
    void disp_puts(int y, int x, const char* text, bool invert) { frame_.puts(y, x, text, invert); }
    void disp_puts_centred(int y, int centre, const char* text, bool invert) {
        frame_.puts_centred(y, centre, text, invert);
    }
    void disp_title(const char* text);
    void set_bar_metrics(int index);
    void write_label(int index, const char* text);
    void write_level_graphic(bool on, bool selected, int level, bool settings_page);
    void write_Analogue_Icon(bool on);
    void write_channel_graphic(int channel);
    void redraw_preset();
    void disp_Pre_Saved(bool show);
    void display_settings();
    void disp_redraw_bars();
    void display_info_1();
    void display_info_2();
    void display_diagnostics_1();
    void disp_refresh();
    void disp_redraw();
    void disp_splash() { frame_.copy_in(Splash); }
    void set_model_name(const char* text);

    void task_install_Display();
    static void Display_task(void* self);

  private:
    void run();
    bool live() const;
    void line_at(int y, int x, const char* text);
    Context p_;
    Frame& frame_;
};

} // namespace pod7k
