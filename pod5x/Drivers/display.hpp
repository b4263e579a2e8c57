// The pod's display: one 128-column controller chip on an 8-bit parallel
// bus; the frame buffer; every screen; and the display step that starts the
// chip, shows the splash and then sends one page of the frame buffer per step.
#pragma once
#include <cstdint>

#include "board/periph.hpp"
#include "board/pwm.hpp"
#include "pod5x/image_fwd.hpp"
#include "pod5x/variant.hpp"
#include "pod_common/frame_buffer.hpp"
#include "pod_common/level_bar.hpp"

namespace pod5x {

class Client;
class Keys;
class Link;
struct CheckIns;

using Frame = pod::FrameBuffer<Variant::kWidth, Variant::kChips>;

// One chip: a text marks the page of its y.
inline constexpr std::uint16_t kTextBlocks[Frame::kPages] = {1, 2, 4, 8, 16, 32, 64, 128};

extern const std::uint8_t* const Splash; // 1024 bytes in the frame buffer's layout

// The display start-up and operation, one state a display step.
enum : std::uint8_t {
    kLcdPowerUp = 0,
    kLcdCommands = 1,
    kLcdShowSplash = 2,
    kLcdSplash = 3,
    kLcdLive = 4,
};

// Where bar `index` stands when `channels` channels are shown.
pod::BarPlace bar_place(int channels, int index);

class Display {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Gpio& gpio;     // the display bus
        board::PwmTimer& tim3; // the backlight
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
    explicit Display(const Context& p) : p_(p) {}

    static constexpr std::uint16_t kRedrawTicks = 20;    // 100 ms
    static constexpr std::uint16_t kWritingNVTicks = 50; // 250 ms

    Frame frame{kTextBlocks};
    std::uint8_t lcd_state = kLcdPowerUp;
    std::uint16_t lcd_timer = 0;
    std::uint8_t next_page = 0;
    std::uint8_t status = 0; // the chip's status byte, read once at start
    std::uint16_t redraw_timer = 0;
    std::uint16_t NV_timer = 0;
    std::uint8_t contrast_sent = 0xFF; // the contrast code the chip has

    // Hardware.
    void DISP_Init();
    void DISP_write_byte(std::uint8_t b);
    void DISP_WR_strobe();
    void DISP_write_command(std::uint8_t b);
    void DISP_write_data(std::uint8_t b);
    std::uint8_t DISP_read_status();
    void DISP_set_row_col(std::uint8_t page, std::uint8_t column);
    void DISP_Write(int page);
    void DISP_Clear();
    void DISP_set_contrast();
    void DISP_set_backlight();

    // The display step (every display interval) and the redraw (every tick).
    void display_step();
    void disp_redraw();
    bool live() const { return lcd_state == kLcdLive; }

    // Drawing.
    void draw_screen();
    void draw_on_off();
    void show_writing_NV();
    void disp_splash();

  private:
    void lcd_init();
    void lcd_commands();
    void draw_top_row();
    void draw_bars();
    void draw_settings();
    void display_info_1();
    void display_info_2();
    void display_diagnostics_1();
    void line_at(int y, const char* text) { frame.puts(y, 0, text, false); }
    Context p_;
};

} // namespace pod5x
