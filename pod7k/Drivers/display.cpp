/*
 * Puts the frame buffer on the glass over SPI and sets the backlight. Painting a block selects one
 * chip, sends it a page and column as a command, then sends the pixel bytes as data to the chip
 * still selected. Each transfer runs by DMA and is followed by a pause, so the sending methods
 * must be called from a task.
 */
#include "pod7k/Drivers/display.hpp"

#include "pod7k/Tasks/task_pause.hpp"
#include "pod7k/board_pod7k.hpp"
#include "pod_common/display_commands.hpp"

namespace pod7k {

namespace {

constexpr std::uint8_t kLeftChip = 4;
constexpr std::uint8_t kRightChip = 8;

} // namespace

void Display::set_pwm(std::uint8_t duty) {
    if (duty <= 100) p_.tim4.set_compare(pins::kBacklightChannel, duty);
}

void Display::Init_DISP_SPI() {
    // Master, 8 bit, clock idle low, first edge, MSB first, bus clock / 256, by DMA.
    p_.spi2.enable(true);
}

// The pause of count / 8 + 2 ms gives the DMA time to finish before the command/data line or a
// chip select changes: 3 ms for 12 bytes, 17 ms for 120.
void Display::DISP_write_command(const std::uint8_t* bytes, std::uint16_t count) {
    p_.gpio.write(pins::DispCommandData, false);
    p_.spi2.dma_transfer(bytes, nullptr, count);
    p_.pause.Pause_ms(static_cast<std::uint16_t>(count / 8 + 2));
}

void Display::DISP_write_data(const std::uint8_t* bytes, std::uint16_t count) {
    p_.gpio.write(pins::DispCommandData, true);
    p_.spi2.dma_transfer(bytes, nullptr, count);
    p_.pause.Pause_ms(static_cast<std::uint16_t>(count / 8 + 2));
}

void Display::DISP_set_row_col(std::uint8_t chips, std::uint8_t page, std::uint8_t column) {
    // Both chips are deselected first so that only those in the mask take the command; they stay
    // selected for the data that follows.
    p_.gpio.write(pins::DispSelectLeft, true);
    p_.gpio.write(pins::DispSelectRight, true);
    if (chips & kLeftChip) p_.gpio.write(pins::DispSelectLeft, false);
    if (chips & kRightChip) p_.gpio.write(pins::DispSelectRight, false);
    command_bytes_ = pod::page_column_commands(page, column);
    DISP_write_command(command_bytes_.data(), 3);
}

// An x of 130 becomes column 10 of the right chip; an x at or beyond the panel's width sends
// nothing.
void Display::display_set_row_col(std::uint8_t page, int x) {
    if (x < Variant::kChipColumns)
        DISP_set_row_col(kLeftChip, page,
                         static_cast<std::uint8_t>(x + Variant::kLeftChipColumnOffset));
    else if (x < Variant::kWidth)
        DISP_set_row_col(kRightChip, page, static_cast<std::uint8_t>(x - Variant::kChipColumns));
}

void Display::lcd_init() {
    board::Gpio& g = p_.gpio;
    g.write(pins::DispReset, false);
    g.write(pins::DispSelectLeft, true);
    g.write(pins::DispSelectRight, true);
    g.write(pins::DispCommandData, true);
    g.write(pins::DispReset, true);
    // With both chips selected, one pass of the commands sets up both.
    g.write(pins::DispSelectLeft, false);
    g.write(pins::DispSelectRight, false);
    static constexpr std::uint8_t kStart[1] = {0xE0};
    DISP_write_command(kStart, 1);
    DISP_write_command(lcd_init_data_black, sizeof lcd_init_data_black);
}

void Display::display_normal() {
    p_.gpio.write(pins::DispSelectLeft, false);
    p_.gpio.write(pins::DispSelectRight, false);
    static constexpr std::uint8_t kShowMemory[1] = {0xA4};
    DISP_write_command(kShowMemory, 1);
}

void Display::paint_display_block(int block) {
    // Block 10 is page 2 at x 120, so it lies on the right chip.
    const int page = block % Frame::kPages;
    const int x = block >= Frame::kPages ? Variant::kChipColumns : 0;
    display_set_row_col(static_cast<std::uint8_t>(page), x);
    DISP_write_data(frame.block_bytes(block), Variant::kChipColumns);
    p_.pause.Pause_ms(17);
}

void Display::paint_all_blocks() {
    for (int block = Frame::kBlocks - 1; block >= 0; --block) paint_display_block(block);
    frame.rewrite_Display = 0;
}

void Display::paint_marked_blocks() {
    for (int block = Frame::kBlocks - 1; block >= 0; --block) {
        const auto bit = static_cast<std::uint16_t>(1u << block);
        if ((frame.rewrite_Display & bit) == 0) continue;
        // The mark is cleared before painting, so drawing done during the pauses marks the block
        // again for a later pass.
        frame.rewrite_Display = static_cast<std::uint16_t>(frame.rewrite_Display & ~bit);
        paint_display_block(block);
    }
}

} // namespace pod7k
