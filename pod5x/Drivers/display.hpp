// The pod's display panel: one 128-column controller chip on an 8-bit
// parallel bus, the frame buffer it shows, and the backlight. Its step starts
// the chip after power-up and then sends one page of the frame buffer per
// step; what is drawn is the screens' (ui/).
#pragma once
#include <cstdint>

#include "board/periph.hpp"
#include "board/pwm.hpp"
#include "pod5x/variant.hpp"
#include "pod_common/frame_buffer.hpp"

namespace pod5x {

using Frame = pod::FrameBuffer<Variant::kWidth, Variant::kChips>;

// One chip: a text marks the page of its y.
inline constexpr std::uint16_t kTextBlocks[Frame::kPages] = {1, 2, 4, 8, 16, 32, 64, 128};

// The display start-up and operation, one state a display step.
enum : std::uint8_t {
    kLcdPowerUp = 0,
    kLcdCommands = 1,
    kLcdShowSplash = 2,
    kLcdSplash = 3,
    kLcdLive = 4,
};

class Display {
  public:
    // What this driver reaches of the image.
    struct Context {
        board::Gpio& gpio;     // the display bus
        board::PwmTimer& tim3; // the backlight
    };
    explicit Display(const Context& p) : p_(p) {}

    // What a display step asks of the screens.
    enum class Step : std::uint8_t {
        none,
        draw_splash, // the chip shows its memory now: the picture goes in
        went_live,   // the splash has been shown its time: the screens take over
    };

    Frame frame{kTextBlocks};
    std::uint8_t lcd_state = kLcdPowerUp;
    std::uint16_t lcd_timer = 0;
    std::uint8_t next_page = 0;
    std::uint8_t status = 0;           // the chip's status byte, read once at start
    std::uint8_t contrast_sent = 0xFF; // the contrast code the chip has

    void DISP_Init();
    void DISP_write_byte(std::uint8_t b);
    void DISP_WR_strobe();
    void DISP_write_command(std::uint8_t b);
    void DISP_write_data(std::uint8_t b);
    std::uint8_t DISP_read_status();
    void DISP_set_row_col(std::uint8_t page, std::uint8_t column);
    void DISP_Write(int page);
    void DISP_Write_all();
    void DISP_Clear();
    // The contrast (0 to 100) as the chip's code, sent when it changed.
    void DISP_set_contrast(std::uint8_t contrast);
    // The backlight's duty in percent (0 to 100).
    void DISP_set_backlight(std::uint8_t percent);

    // One display step (every display interval): the next start-up step, or
    // once live the contrast and the next page.
    Step display_step(std::uint8_t contrast);
    bool live() const { return lcd_state == kLcdLive; }

  private:
    Step lcd_init(std::uint8_t contrast);
    void lcd_commands(std::uint8_t contrast);
    Context p_;
};

} // namespace pod5x
