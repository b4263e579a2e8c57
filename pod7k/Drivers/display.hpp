// The pod's display: two controller chips side by side on SPI, each showing
// 120 columns by 64 rows in 8 pages; the frame buffer with its block
// marking; every screen; and the Display task that loads the chips, shows
// the splash and then sends the blocks that drawing has marked.
#pragma once
#include <array>
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "board/pwm.hpp"
#include "pod7k/image_fwd.hpp"
#include "pod7k/variant.hpp"
#include "pod_common/frame_buffer.hpp"
#include "pod_common/level_bar.hpp"

namespace pod7k {

class Buttons;
class Client;
struct TaskPause;

using Frame = pod::FrameBuffer<Variant::kWidth, Variant::kChips>;

// The blocks a text marks, by (8 when its x is on the right chip) + the page of its y.
inline constexpr std::uint16_t rw_blocks[16] = {
    0x0001, 0x0006, 0x000E, 0x001C, 0x0038, 0x0070, 0x0060, 0x0480,
    0x0100, 0x0600, 0x0E00, 0x1C00, 0x3800, 0x7000, 0x6000, 0x8000,
};

// The start-up commands: the last two switch all pixels on and the display
// on, so the glass is black while the frame buffer is loaded.
inline constexpr std::uint8_t lcd_init_data_black[12] = {0xA3, 0xA0, 0xC0, 0x23, 0x81, 0x2A,
                                                         0x2F, 0x40, 0xD2, 0xC0, 0xA5, 0xAF};

extern const std::uint8_t* const Splash;       // 1920 bytes in the frame buffer's layout
extern const std::uint8_t* const AnalogueIcon; // 3 pages of 23 columns, top page first

using BarMetrics = pod::BarPlace;

class Display {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        board::Gpio& gpio;     // the chip selects and the command/data line
        board::Spi& spi2;      // the display bus
        board::PwmTimer& tim4; // the backlight
        const TaskPause& pause;
        Client& client; // what is shown, and the display settings
        const Buttons& buttons;
        std::uint8_t& Init_Flags; // the splash and the live display
        const char (&Pod_HW)[20];
        TaskSlot& slot;
    };
    explicit Display(const Context& p) : p_(p) {}

    // The backlight's duty in percent; a duty above 100 is ignored.
    void set_pwm(std::uint8_t duty);

    Frame frame{rw_blocks};
    BarMetrics bar{};

    // Hardware.
    void Init_DISP_SPI();
    void DISP_write_command(const std::uint8_t* bytes, std::uint16_t count);
    void DISP_write_data(const std::uint8_t* bytes, std::uint16_t count);
    void DISP_set_row_col(std::uint8_t chips, std::uint8_t page, std::uint8_t column);
    void display_set_row_col(std::uint8_t page, int x);
    void lcd_init();
    void display_normal();
    void paint_display_block(int block);
    void DISP_set_backlight();
    void disp_set_contrast();

    // Drawing.
    void disp_clear() { frame.clear(); }
    void disp_puts(int y, int x, const char* text, bool invert) { frame.puts(y, x, text, invert); }
    void disp_puts_centred(int y, int centre, const char* text, bool invert) {
        frame.puts_centred(y, centre, text, invert);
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
    void disp_splash() { frame.copy_in(Splash); }
    void set_model_name(const char* text);

    void task_install_Display();
    static void Display_task(void* self);

  private:
    void run();
    bool live() const;
    void line_at(int y, int x, const char* text);
    Context p_;
    // The DMA reads the addressing bytes while the task sleeps.
    std::array<std::uint8_t, 3> command_bytes_{};
};

} // namespace pod7k
