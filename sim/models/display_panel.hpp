// The pod's graphic display as a person sees it: two identical controller
// chips side by side on one SPI bus, each with its own chip select, sharing
// the command/data and reset lines. A chip keeps 8 pages of 132 columns and
// takes the page, column and mode commands the firmware sends; the glass
// shows what each chip drives: nothing while it is off, every pixel while
// all-pixels-on is set, otherwise its memory (inverted in reverse mode).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/host/gpio_model.hpp"
#include "board/host/spi_model.hpp"

namespace sim {

class DisplayChip final : public board::host::SpiDevice {
  public:
    static constexpr int kColumns = 132;
    static constexpr int kPages = 8;

    DisplayChip(board::host::GpioModel& gpio, board::Pin command_data)
        : gpio_(gpio), command_data_(command_data) {}

    void select(bool active) override { selected_ = active; }
    std::uint8_t exchange(std::uint8_t mosi) override;
    void reset();

    // What the chip drives at its display line `line` (0 = COM0), column `seg`.
    bool drives(int seg, int line) const;
    bool display_on() const { return display_on_; }
    std::uint8_t contrast() const { return contrast_; }
    int page() const { return page_; }
    int column() const { return column_; }
    // Every command byte since power-up, in order.
    const std::vector<std::uint8_t>& commands() const { return commands_; }
    std::uint64_t data_bytes() const { return data_bytes_; }

  private:
    void command(std::uint8_t b);
    void data(std::uint8_t b);

    board::host::GpioModel& gpio_;
    board::Pin command_data_;
    bool selected_ = false;
    std::array<std::array<std::uint8_t, kColumns>, kPages> ram_{};
    int page_ = 0;
    int column_ = 0;
    int start_line_ = 0;
    bool display_on_ = false;
    bool all_on_ = false;
    bool reverse_ = false;
    bool seg_reverse_ = false;
    bool com_reverse_ = false;
    bool expect_contrast_ = false;
    std::uint8_t contrast_ = 32;
    std::vector<std::uint8_t> commands_;
    std::uint64_t data_bytes_ = 0;
};

// What a pod's glass shows, read out for tests, the simulator and pictures:
// each display model says which pixels are dark, this turns them into rows.
class Glass {
  public:
    Glass(int width, int height) : width_(width), height_(height) {}
    // x from the left, row from the top as a person sees it; true = dark.
    virtual bool dark(int x, int row) const = 0;
    int width() const { return width_; }
    int height() const { return height_; }
    // Rows top to bottom, each width() values of 0 or 1.
    std::vector<std::vector<std::uint8_t>> glass() const;
    // Rows top to bottom as text, '#' dark and '.' light.
    std::vector<std::string> text_rows() const;
    // Rows top to bottom as hex strings, most significant bit the leftmost pixel.
    std::vector<std::string> hex_rows() const;

  protected:
    ~Glass() = default;

  private:
    int width_;
    int height_;
};

struct DisplayWiring {
    board::Pin select_left;
    board::Pin select_right;
    board::Pin command_data;
    board::Pin reset;
    int left_column_offset; // chip column of the glass's leftmost pixel on the left chip
};

class DisplayPanel final : public board::host::PinListener, public Glass {
  public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 64;

    DisplayPanel(board::host::GpioModel& gpio, board::host::SpiModel& spi, const DisplayWiring& w);
    DisplayPanel(const DisplayPanel&) = delete;
    DisplayPanel& operator=(const DisplayPanel&) = delete;

    void on_pin_change(board::Pin pin, bool high) override;

    bool dark(int x, int row) const override;

    DisplayChip& left() { return left_; }
    DisplayChip& right() { return right_; }

  private:
    board::host::GpioModel& gpio_;
    DisplayWiring wiring_;
    DisplayChip left_;
    DisplayChip right_;
};

} // namespace sim
