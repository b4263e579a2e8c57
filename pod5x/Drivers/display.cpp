#include "pod5x/Drivers/display.hpp"

#include "pod5x/CommandParser/client.hpp"
#include "pod5x/Drivers/keys.hpp"
#include "pod5x/Drivers/link.hpp"
#include "pod5x/Tasks/check_ins.hpp"
#include "pod5x/board_pod5x.hpp"
#include "pod_common/display_commands.hpp"
#include "pod_common/format_line.hpp"

namespace pod5x {

namespace {

// The chip's set-up after its reset: display off, bias, column and line
// order, start line 0, normal (not reverse), the resistor ratio, all pixels
// on until the splash is in memory, the first power stage; the contrast follows.
constexpr std::uint8_t kSetup[] = {0xAE, 0xA2, 0xA0, 0xC0, 0x40, 0xA6, 0x25, 0xA5, 0x2C};

constexpr const char* kModeTitles[6] = {"   Single   ", "   Group    ", "  Settings  ",
                                        "  Info 1    ", "  Info 2    ", "Diagnostics 1    "};

// Each formatted line is built in a 23-character buffer; longer output is cut.
using Line = char[23];
using pod::format_line;

constexpr std::uint8_t contrast_code(std::uint8_t contrast) {
    return static_cast<std::uint8_t>(((contrast + 100) / 4) & 0x3F);
}

} // namespace

pod::BarPlace bar_place(int channels, int index) {
    if (channels == 2) return {20 + 48 * index, 37, 20 + 48 * index + 18};
    if (channels == 4) return {32 * index, 29, 32 * index + 14};
    return {45 * index, 37, 45 * index + 18};
}

// ---- hardware ----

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

void Display::DISP_set_contrast() {
    std::uint8_t& c = p_.client.contrast;
    if (c > 100) c = 100;
    const std::uint8_t code = contrast_code(c);
    if (code == contrast_sent) return;
    DISP_write_command(0x81);
    DISP_write_command(code);
    contrast_sent = code;
}

void Display::DISP_set_backlight() {
    std::uint8_t& b = p_.client.backlight;
    if (b > 100) b = 100;
    p_.tim3.set_compare(pins::kBacklightChannel, static_cast<std::uint16_t>(b / 3));
}

// ---- the display step ----

void Display::display_step() {
    if (live()) {
        DISP_set_contrast();
        DISP_Write(next_page);
        next_page = static_cast<std::uint8_t>((next_page + 1) % Frame::kPages);
    } else {
        lcd_init();
    }
    p_.check_ins.check_in(kCheckInDisplay);
}

void Display::lcd_init() {
    switch (lcd_state) {
    case kLcdPowerUp:
        lcd_timer = 10; // 100 ms
        lcd_state = kLcdCommands;
        break;
    case kLcdCommands: lcd_commands(); break;
    case kLcdShowSplash:
        if (--lcd_timer != 0) break;
        status = DISP_read_status();
        DISP_write_command(0xA4); // the memory, no longer all pixels on
        disp_splash();
        for (int page = 0; page < Frame::kPages; ++page) DISP_Write(page);
        lcd_timer = 150; // 1.5 s
        lcd_state = kLcdSplash;
        break;
    case kLcdSplash:
        if (--lcd_timer != 0) break;
        p_.link.main_cpu_tx_puts("V?\r");
        p_.link.main_cpu_tx_puts("CSS?\r");
        lcd_state = kLcdLive;
        next_page = 0;
        draw_screen();
        break;
    default: break;
    }
}

// The commands by the time left of the 100 ms power-up timer.
void Display::lcd_commands() {
    switch (--lcd_timer) {
    case 9: DISP_write_command(0xE2); break;
    case 3:
        for (std::uint8_t b : kSetup) DISP_write_command(b);
        contrast_sent = 0xFF;
        DISP_set_contrast();
        break;
    case 2: DISP_write_command(0x2E); break;
    case 1: DISP_write_command(0x2F); break;
    case 0:
        DISP_write_command(0xF8);
        DISP_write_command(0x00);
        DISP_Clear();
        DISP_write_command(0xAF);
        lcd_timer = 100; // 1 s
        lcd_state = kLcdShowSplash;
        break;
    default: break;
    }
}

void Display::disp_redraw() {
    if (!live()) return;
    if (NV_timer != 0) {
        --NV_timer;
        return;
    }
    if (++redraw_timer < kRedrawTicks) return;
    redraw_timer = 0;
    draw_screen();
}

void Display::show_writing_NV() {
    NV_timer = kWritingNVTicks;
    if (live()) frame.puts(56, 120, "W", false);
}

// ---- drawing ----

void Display::draw_on_off() {
    const bool on = p_.client.LEDs_on == 1;
    frame.puts(56, 0, on ? "ON " : "OFF", on);
}

void Display::draw_top_row() {
    draw_on_off();
    const std::uint8_t mode = p_.keys.Pod_Mode;
    const char* title = mode < 6 ? kModeTitles[mode] : "";
    if (mode <= kModeGroup) {
        switch (p_.client.model_code()) {
        case 'W': title = "qV-530 Ivory"; break;
        case 'P': title = "Kestra 310 LED"; break;
        case 'Q': title = "TARNIS wLS"; break;
        default: break;
        }
    }
    frame.puts(56, 30, title, false);
    frame.puts(56, 120, NV_timer != 0 ? "W" : " ", false);
}

void Display::draw_bars() {
    const Client& c = p_.client;
    const int n = c.channels() <= kChannelRecords ? c.channels() : kChannelRecords;
    for (int i = 0; i < n; ++i) {
        const Chan_record& ch = c.Channel_data[i];
        const pod::BarPlace at = bar_place(n, i);
        pod::draw_level_bar(frame, at, ch.level, 38, pod::bar_style(ch.on(), ch.selected()), 6);
        frame.puts_centred(0, at.centre, ch.label, false);
    }
}

void Display::draw_settings() {
    const Client& c = p_.client;
    const int values[2] = {c.backlight, c.contrast};
    const char* const labels[2] = {"Back", "Cont"};
    for (int i = 0; i < 2; ++i) {
        const pod::BarPlace at = bar_place(c.channels(), i);
        pod::draw_level_bar(frame, at, values[i], 38, pod::BarStyle::outline, 6);
        frame.puts_centred(0, at.centre, labels[i], false);
    }
}

void Display::display_info_1() {
    const Client& c = p_.client;
    Line line, above;
    format_line(line, "Model:    %s", c.qVx_Model);
    line_at(48, line);
    format_line(line, "Serial:   %s", c.qVx_Serial);
    line_at(40, line);
    format_line(line, "Firmware: %s", c.qVx_FW);
    line_at(32, line);
    format_line(above, "Hardware: %s", c.qVx_HW);
    line_at(24, above);
    // Before the controller has named its model the row repeats the one above.
    const std::uint8_t m = c.model_code();
    const bool known = m == 'B' || m == 'C' || m == 'P' || m == 'Q' || m == 'W';
    format_line(line, "Pod Ver:  %s", p_.Pod_FW);
    line_at(16, known ? line : above);
    format_line(line, "Pod H/W:  %s", p_.Pod_HW);
    line_at(8, line);
    format_line(line, "Data Ver: %s", c.qVx_Data);
    line_at(0, line);
}

// The rows of channels A, B, C (and D with four channels; C is left out
// with two), eight pixels apart from `top` down.
template <class Row>
void for_shown_channels(const Client& c, int top, Row row) {
    int y = top;
    for (int i = 0; i < kChannelRecords; ++i) {
        if (c.channels() == 2 && i == 2) continue;
        if (i >= 3 && c.channels() != 4) continue;
        row(c.Channel_data[i], y);
        y -= 8;
    }
}

void Display::display_info_2() {
    const Client& c = p_.client;
    for_shown_channels(c, 48, [&](const Chan_record& ch, int y) {
        Line line;
        format_line(line, "%6s: %6d.%01dh", ch.label, static_cast<int>(ch.usage / 3600),
                    static_cast<int>((ch.usage % 3600) / 360));
        line_at(y, line);
    });
}

void Display::display_diagnostics_1() {
    const Client& c = p_.client;
    Line line;
    line_at(40, "Chan  LAM Sink  Sink ");
    for_shown_channels(c, 32, [&](const Chan_record& ch, int y) {
        Line row;
        format_line(row, "%4s %3dC %3dC %2d.%02dV", ch.label, ch.LED_temp, ch.sink_temp,
                    ch.volts / 100, ch.volts % 100);
        line_at(y, row);
    });
    format_line(line, "Air:%3dC  Case:%3d", c.Ambient_Temp, c.Board_Temp);
    line_at(8, line);
    format_line(line, "WD:%d Rst:%d  RB:%d", p_.WD_CR_LO & 0x7F, p_.WD_RST, p_.reboot_timer);
    line_at(0, line);
}

void Display::draw_screen() {
    frame.clear();
    draw_top_row();
    switch (p_.keys.Pod_Mode) {
    case kModeSingle:
    case kModeGroup: draw_bars(); break;
    case kModeSettings: draw_settings(); break;
    case kModeInfo1: display_info_1(); break;
    case kModeInfo2: display_info_2(); break;
    case kModeDiagnostics1: display_diagnostics_1(); break;
    default: break;
    }
}

// The picture, then the model line by the model code.
void Display::disp_splash() {
    const Client& c = p_.client;
    if (Variant::OEM_version == 0)
        frame.copy_in(Splash);
    else
        frame.clear();
    switch (c.model_code()) {
    case 'B': frame.puts(15, 70, "qV-520 ", false); break;
    case 'C': frame.puts(15, 70, "qV-530 ", false); break;
    case 'W': frame.puts(15, 50, "qV-530-Ivory", false); break;
    case 'P':
        frame.puts_centred(35, 64, "TOLVA", false);
        frame.puts_centred(25, 64, "Kestra 310-LED", false);
        break;
    case 'Q': frame.puts_centred(35, 64, "TARNIS wLS", false); break;
    default: frame.puts(15, 70, "       ", false); break;
    }
}

} // namespace pod5x
