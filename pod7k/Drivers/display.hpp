// The pod's display panel: two controller chips side by side on SPI, each
// showing 120 columns by 64 rows in 8 pages, the frame buffer they show with
// its block marking, and the backlight. What is drawn is the screens' (ui/).
#pragma once
#include <array>
#include <cstdint>

#include "board/periph.hpp"
#include "board/pwm.hpp"
#include "pod7k/variant.hpp"
#include "pod_common/frame_buffer.hpp"

namespace pod7k {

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

class Display {
  public:
    // What this driver reaches of the image.
    struct Context {
        board::Gpio& gpio;     // the chip selects and the command/data line
        board::Spi& spi2;      // the display bus
        board::PwmTimer& tim4; // the backlight
        const TaskPause& pause;
    };
    explicit Display(const Context& p) : p_(p) {}

    // The backlight's duty in percent; a duty above 100 is ignored.
    void set_pwm(std::uint8_t duty);

    Frame frame{rw_blocks};

    void Init_DISP_SPI();
    void DISP_write_command(const std::uint8_t* bytes, std::uint16_t count);
    void DISP_write_data(const std::uint8_t* bytes, std::uint16_t count);
    void DISP_set_row_col(std::uint8_t chips, std::uint8_t page, std::uint8_t column);
    void display_set_row_col(std::uint8_t page, int x);
    // Both chips reset and loaded, the glass black (all pixels on).
    void lcd_init();
    // The chips show their memory again.
    void display_normal();
    void paint_display_block(int block);
    // Every block of the frame buffer, marked or not; the marks are dropped.
    void paint_all_blocks();
    // The blocks drawing has marked since the last paint, each once.
    void paint_marked_blocks();

  private:
    Context p_;
    // The DMA reads the addressing bytes while the task sleeps.
    std::array<std::uint8_t, 3> command_bytes_{};
};

} // namespace pod7k
