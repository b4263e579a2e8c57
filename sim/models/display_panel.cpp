/*
 * Turns SPI traffic into a picture. Each chip reads the command/data line at each byte to choose
 * between its memory and its command decoder, and a pixel is worked out from that state only when
 * asked for. The panel resets both chips when their shared line falls and splits the glass between
 * them. Glass's row readers go through dark() alone, so they serve any display model.
 */
#include "sim/models/display_panel.hpp"

namespace sim {

// Puts back the registers only: the memory, the command log and the byte count stay. Command 0xE2
// comes through here too.
void DisplayChip::reset() {
    page_ = 0;
    column_ = 0;
    start_line_ = 0;
    display_on_ = false;
    all_on_ = false;
    reverse_ = false;
    seg_reverse_ = false;
    com_reverse_ = false;
    expect_contrast_ = false;
    contrast_ = 32;
}

std::uint8_t DisplayChip::exchange(std::uint8_t mosi) {
    if (!selected_) return 0xFF;
    if (gpio_.output_level(command_data_))
        data(mosi);
    else
        command(mosi);
    return 0xFF;
}

void DisplayChip::data(std::uint8_t b) {
    ++data_bytes_;
    // Once column 131 is written column_ stands at 132, where further bytes are counted but not
    // stored until a command moves it.
    if (column_ < kColumns) ram_[page_][column_] = b;
    if (column_ < kColumns) ++column_; // the column stops at the last one
}

void DisplayChip::command(std::uint8_t b) {
    commands_.push_back(b);
    // The byte after 0x81 is a value whatever its bits: 0x81 then 0xAE sets contrast 46 and does
    // not switch the display off.
    if (expect_contrast_) {
        contrast_ = b & 0x3F;
        expect_contrast_ = false;
        return;
    }
    if ((b & 0xF0) == 0xB0) {
        page_ = b & 0x0F;
        // Keeps the index inside ram_: 0xB9 asks for page 9 and gets page 7.
        if (page_ >= kPages) page_ = kPages - 1;
    } else if ((b & 0xF0) == 0x10) {
        // The column arrives in two halves, each keeping the other's bits: 0x12 then 0x05 gives
        // 0x25, column 37.
        column_ = ((b & 0x07) << 4) | (column_ & 0x0F);
    } else if ((b & 0xF0) == 0x00) {
        column_ = (column_ & 0x70) | (b & 0x0F);
    } else if ((b & 0xC0) == 0x40) {
        start_line_ = b & 0x3F;
    } else {
        switch (b) {
        case 0xAE: display_on_ = false; break;
        case 0xAF: display_on_ = true; break;
        case 0xA4: all_on_ = false; break;
        case 0xA5: all_on_ = true; break;
        case 0xA6: reverse_ = false; break;
        case 0xA7: reverse_ = true; break;
        case 0xA0: seg_reverse_ = false; break;
        case 0xA1: seg_reverse_ = true; break;
        case 0xC0: com_reverse_ = false; break;
        case 0xC8: com_reverse_ = true; break;
        case 0x81: expect_contrast_ = true; break;
        case 0xE2: reset(); break;
        default: break; // bias, power, ratio, read-modify-write: no effect on the picture
        }
    }
}

bool DisplayChip::drives(int seg, int line) const {
    if (!display_on_) return false;
    if (all_on_) return true;
    const int com = com_reverse_ ? 63 - line : line;
    const int ram_line = (com + start_line_) % 64;
    const int col = seg_reverse_ ? kColumns - 1 - seg : seg;
    if (col < 0 || col >= kColumns) return false;
    const bool set = (ram_[ram_line / 8][col] >> (ram_line % 8)) & 1u;
    return set != reverse_;
}

DisplayPanel::DisplayPanel(board::host::GpioModel& gpio, board::host::SpiModel& spi,
                           const DisplayWiring& w)
    : Glass(kWidth, kHeight), gpio_(gpio), wiring_(w), left_(gpio, w.command_data),
      right_(gpio, w.command_data) {
    spi.attach(left_, gpio, w.select_left);
    spi.attach(right_, gpio, w.select_right);
    gpio.listen(this, w.reset);
}

void DisplayPanel::on_pin_change(board::Pin pin, bool high) {
    if (pin == wiring_.reset && !high) {
        left_.reset();
        right_.reset();
    }
}

// The panel is mounted with the chips' line 0 at the bottom of the glass.
bool DisplayPanel::dark(int x, int row) const {
    if (x < 0 || x >= kWidth || row < 0 || row >= kHeight) return false;
    const int line = kHeight - 1 - row;
    if (x < kWidth / 2) return left_.drives(x + wiring_.left_column_offset, line);
    return right_.drives(x - kWidth / 2, line);
}

std::vector<std::vector<std::uint8_t>> Glass::glass() const {
    std::vector<std::vector<std::uint8_t>> rows(height_, std::vector<std::uint8_t>(width_));
    for (int row = 0; row < height_; ++row)
        for (int x = 0; x < width_; ++x) rows[row][x] = dark(x, row) ? 1 : 0;
    return rows;
}

std::vector<std::string> Glass::text_rows() const {
    std::vector<std::string> rows;
    for (int row = 0; row < height_; ++row) {
        std::string line(width_, '.');
        for (int x = 0; x < width_; ++x)
            if (dark(x, row)) line[x] = '#';
        rows.push_back(line);
    }
    return rows;
}

std::vector<std::string> Glass::hex_rows() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::vector<std::string> rows;
    for (int row = 0; row < height_; ++row) {
        std::string line;
        for (int x = 0; x < width_; x += 8) {
            unsigned byte = 0;
            // The leftmost pixel is shifted in first and ends in bit 7, so a group with only that
            // pixel dark reads 80.
            for (int b = 0; b < 8; ++b) byte = (byte << 1) | (dark(x + b, row) ? 1u : 0u);
            line += kHex[byte >> 4];
            line += kHex[byte & 15];
        }
        rows.push_back(line);
    }
    return rows;
}

} // namespace sim
