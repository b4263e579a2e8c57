/*
 * Drives the panel by working its parallel bus pin by pin: a byte goes on the data lines, then the
 * write strobe is pulsed. The first display steps run a timed start-up, from reset and set-up
 * commands through the splash to the live state. Once live, each step sends the contrast if its
 * code has changed, and one page of the frame buffer. The start-up counts steps, not time, so its
 * delays hold only at one step per 10 ms. DISP_Init has to run before the first step.
 */
#include "pod5x/Drivers/display.hpp"

#include "pod5x/board_pod5x.hpp"
#include "pod_common/display_commands.hpp"

namespace pod5x {

namespace {

// The chip's set-up after its reset: display off, bias, column and line
// order, start line 0, normal (not reverse), the resistor ratio, all pixels
// on until the splash is in memory, the first power stage; the contrast follows.
constexpr std::uint8_t kSetup[] = {0xAE, 0xA2, 0xA0, 0xC0, 0x40, 0xA6, 0x25, 0xA5, 0x2C};

// A contrast of 0 to 100 becomes a code of 25 to 50, one code for four units: 52 to 55 all give
// 38, and 56 gives 39. The mask would wrap only from a contrast of 156 up.
constexpr std::uint8_t contrast_code(std::uint8_t contrast) {
    return static_cast<std::uint8_t>(((contrast + 100) / 4) & 0x3F);
}

} // namespace

void Display::DISP_Init() {
    board::Gpio& g = p_.gpio;
    for (board::Pin pin : pins::DispData) g.mode(pin, board::PinMode::output);
    // Deselected first, so that raising the strobes writes nothing.
    for (board::Pin pin : {pins::DispSelect, pins::DispWrite, pins::DispRead, pins::DispCommandData,
                           pins::DispReset}) {
        g.mode(pin, board::PinMode::output);
        g.write(pin, true);
    }
    g.write(pins::DispSelect, false); // the only device on the bus
}

void Display::DISP_write_byte(std::uint8_t b) {
    p_.gpio.write_port(pins::kDispDataPort, static_cast<std::uint16_t>(~pins::kDispDataMask), b);
}

// The chip takes the bus on the rising edge.
void Display::DISP_WR_strobe() {
    p_.gpio.write(pins::DispWrite, false);
    p_.gpio.write(pins::DispWrite, true);
}

void Display::DISP_write_command(std::uint8_t b) {
    p_.gpio.write(pins::DispCommandData, false);
    DISP_write_byte(b);
    DISP_WR_strobe();
}

void Display::DISP_write_data(std::uint8_t b) {
    p_.gpio.write(pins::DispCommandData, true);
    DISP_write_byte(b);
    DISP_WR_strobe();
}

std::uint8_t Display::DISP_read_status() {
    board::Gpio& g = p_.gpio;
    // The data pins must stop driving before the read strobe goes low, or the pod and the chip
    // would both drive the bus. For the same reason the strobe is raised again before they become
    // outputs.
    for (board::Pin pin : pins::DispData) g.mode(pin, board::PinMode::input);
    g.write(pins::DispCommandData, false);
    g.write(pins::DispRead, false);
    std::uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (g.read(pins::DispData[bit])) value = static_cast<std::uint8_t>(value | (1u << bit));
    g.write(pins::DispRead, true);
    for (board::Pin pin : pins::DispData) g.mode(pin, board::PinMode::output);
    return value;
}

void Display::DISP_set_row_col(std::uint8_t page, std::uint8_t column) {
    for (std::uint8_t b : pod::page_column_commands(page, column)) DISP_write_command(b);
}

void Display::DISP_Write(int page) {
    DISP_set_row_col(static_cast<std::uint8_t>(page), 0);
    const std::uint8_t* bytes = frame.block_bytes(page);
    for (int x = 0; x < Variant::kWidth; ++x) DISP_write_data(bytes[x]);
}

void Display::DISP_Clear() {
    for (int page = 0; page < Frame::kPages; ++page) {
        DISP_set_row_col(static_cast<std::uint8_t>(page), 0);
        for (int x = 0; x < Variant::kWidth; ++x) DISP_write_data(0);
    }
}

void Display::DISP_Write_all() {
    for (int page = 0; page < Frame::kPages; ++page) DISP_Write(page);
}

void Display::DISP_set_contrast(std::uint8_t contrast) {
    const std::uint8_t code = contrast_code(contrast);
    if (code == contrast_sent) return;
    DISP_write_command(0x81);
    DISP_write_command(code);
    contrast_sent = code;
}

void Display::DISP_set_backlight(std::uint8_t percent) {
    p_.tim3.set_compare(pins::kBacklightChannel, static_cast<std::uint16_t>(percent / 3));
}

// ---- the display step ----

Display::Step Display::display_step(std::uint8_t contrast) {
    if (!live()) return lcd_init(contrast);
    DISP_set_contrast(contrast);
    DISP_Write(next_page);
    next_page = static_cast<std::uint8_t>((next_page + 1) % Frame::kPages);
    return Step::none;
}

Display::Step Display::lcd_init(std::uint8_t contrast) {
    switch (lcd_state) {
    case kLcdPowerUp:
        lcd_timer = 10; // 100 ms
        lcd_state = kLcdCommands;
        break;
    case kLcdCommands: lcd_commands(contrast); break;
    case kLcdShowSplash:
        if (--lcd_timer != 0) break;
        status = DISP_read_status();
        DISP_write_command(0xA4); // the memory, no longer all pixels on
        lcd_timer = 150;          // 1.5 s
        lcd_state = kLcdSplash;
        // No step sends a page until the state is live, so whoever gets this answer has to send
        // the splash as well as draw it.
        return Step::draw_splash;
    case kLcdSplash:
        if (--lcd_timer != 0) break;
        lcd_state = kLcdLive;
        next_page = 0;
        return Step::went_live;
    default: break;
    }
    return Step::none;
}

// The commands by the time left of the 100 ms power-up timer.
void Display::lcd_commands(std::uint8_t contrast) {
    // The first call counts 10 down to 9 and sends the software reset, 0xE2. Six steps, 60 ms,
    // then pass before the set-up at 3, and the later power stages follow one step apart.
    switch (--lcd_timer) {
    case 9: DISP_write_command(0xE2); break;
    case 3:
        for (std::uint8_t b : kSetup) DISP_write_command(b);
        // After the reset the chip no longer holds the code last sent. 0xFF lies outside the 6-bit
        // codes, so the contrast goes out whatever its value.
        contrast_sent = 0xFF;
        DISP_set_contrast(contrast);
        break;
    case 2: DISP_write_command(0x2E); break;
    case 1: DISP_write_command(0x2F); break;
    case 0:
        DISP_write_command(0xF8);
        DISP_write_command(0x00);
        // Zeroed before 0xA4 lets the memory show, so the panel shows no leftover contents.
        DISP_Clear();
        DISP_write_command(0xAF);
        lcd_timer = 100; // 1 s
        lcd_state = kLcdShowSplash;
        break;
    default: break;
    }
}

} // namespace pod5x
