#include "pod7k/Drivers/display.hpp"

#include <cstdio>

#include "pod7k/CommandParser/c_commands_client.hpp"
#include "pod7k/Drivers/buttons.hpp"
#include "pod7k/Tasks/task_pause.hpp"
#include "pod7k/board_pod7k.hpp"
#include "pod_common/display_commands.hpp"
#include "pod_common/format_line.hpp"
#include "pod_common/level_bar.hpp"

namespace pod7k {

namespace {

constexpr std::uint8_t kLeftChip = 4;
constexpr std::uint8_t kRightChip = 8;
constexpr std::uint32_t kRightHalf = 0xFF00;

constexpr const char* kModeTitles[4] = {"White Mode    ", "Advanced Mode  ", "Analogue Setup  ",
                                        "Analogue Outputs"};

// Each formatted line is built in a 40-character buffer; longer output is cut.
using Line = char[40];
using pod::format_line;

} // namespace

void Display::set_pwm(std::uint8_t duty) {
    if (duty <= 100) p_.tim4.set_compare(pins::kBacklightChannel, duty);
}

bool Display::live() const { return (p_.Init_Flags & kDisplayLive) != 0; }

// ---- hardware ----

void Display::Init_DISP_SPI() {
    // Master, 8 bit, clock idle low, first edge, MSB first, bus clock / 256, by DMA.
    p_.spi2.enable(true);
}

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
    p_.gpio.write(pins::DispSelectLeft, true);
    p_.gpio.write(pins::DispSelectRight, true);
    if (chips & kLeftChip) p_.gpio.write(pins::DispSelectLeft, false);
    if (chips & kRightChip) p_.gpio.write(pins::DispSelectRight, false);
    command_bytes_ = pod::page_column_commands(page, column);
    DISP_write_command(command_bytes_.data(), 3);
}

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
    const int page = block % Frame::kPages;
    const int x = block >= Frame::kPages ? Variant::kChipColumns : 0;
    display_set_row_col(static_cast<std::uint8_t>(page), x);
    DISP_write_data(frame.block_bytes(block), Variant::kChipColumns);
    p_.pause.Pause_ms(17);
}

void Display::DISP_set_backlight() {
    std::uint8_t& b = p_.client.backlight;
    if (b > 100) b = 100;
    set_pwm(b);
    if (p_.buttons.Pod_Mode == kModeSettings) write_channel_graphic(0);
}

void Display::disp_set_contrast() {
    std::uint8_t& c = p_.client.contrast;
    if (c > 100) c = 100;
    if (p_.buttons.Pod_Mode == kModeSettings) write_channel_graphic(1);
}

// ---- drawing ----

void Display::disp_title(const char* text) {
    disp_puts_centred(56, 120, text, false);
    frame.mark((1u << 7) | (1u << 10));
}

void Display::set_bar_metrics(int index) {
    bar.col = Variant::kBarCol[index % 4];
    bar.cols = Variant::kBarCols;
    bar.centre = bar.col + 11;
}

void Display::write_label(int index, const char* text) {
    set_bar_metrics(index);
    disp_puts_centred(0, bar.centre, text, false);
}

void Display::write_level_graphic(bool on, bool selected, int level, bool settings_page) {
    pod::draw_level_bar(frame, bar, level, settings_page ? 38 : 46, pod::bar_style(on, selected),
                        settings_page ? 6 : 7);
}

void Display::write_Analogue_Icon(bool on) {
    for (int page : {7, 6, 5, 1})
        for (int k = 0; k < bar.cols; ++k) frame.put_byte(page, bar.col + k, 0);
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < bar.cols; ++k) {
            const bool thinned = !on && k % 2 == 0;
            frame.put_byte(4 - row, bar.col + k, thinned ? 0 : AnalogueIcon[row * 23 + k]);
        }
}

void Display::write_channel_graphic(int channel) {
    if (channel < 0 || channel >= kChannelRecords) return;
    set_bar_metrics(channel);
    const std::uint8_t mode = p_.buttons.Pod_Mode;
    if (mode <= kModeAnalogueOutputs) {
        // A screen shows channels A to D, or E to H in Analogue Outputs; a
        // channel that is not on it is not drawn over the one that is.
        const bool shown = (mode == kModeAnalogueOutputs) == (channel >= 4);
        if (!shown) return;
        const Chan_record& ch = p_.client.Channel_data[channel];
        if (ch.analogue) {
            write_Analogue_Icon(ch.on != 0);
        } else {
            write_level_graphic(ch.on != 0, ch.selected != 0, ch.level, false);
        }
    } else if (mode == kModeSettings && channel <= 1) {
        const int value = channel == 0 ? p_.client.backlight : p_.client.contrast;
        write_level_graphic(false, false, value, true);
    } else {
        return;
    }
    frame.mark(kRightHalf);
}

void Display::redraw_preset() {
    const Buttons& b = p_.buttons;
    char text[12];
    if (b.Pre_A >= 1 && b.Pre_A <= 4)
        std::snprintf(text, sizeof text, "A%d Preset", b.Pre_A);
    else if (b.Pre_W >= 1 && b.Pre_W <= 4)
        std::snprintf(text, sizeof text, "W%d Preset", b.Pre_W);
    else
        std::snprintf(text, sizeof text, "         ");
    disp_puts(24, 0, text, false);
}

void Display::disp_Pre_Saved(bool show) {
    const std::uint8_t mode = p_.buttons.Pod_Mode;
    if (mode != kModeWhite && mode != kModeAdvanced) return;
    disp_puts(24, 60, show ? "Saved   " : "        ", false);
}

void Display::disp_redraw_bars() {
    const bool outputs = p_.buttons.Pod_Mode == kModeAnalogueOutputs;
    for (int i = 0; i < 4; ++i) {
        const int channel = outputs ? i + 4 : i;
        write_channel_graphic(channel);
        write_label(i, p_.client.Channel_data[channel].label);
    }
}

void Display::display_settings() {
    write_channel_graphic(0);
    write_channel_graphic(1);
    write_label(0, "Back");
    write_label(1, "Cont");
}

void Display::line_at(int y, int x, const char* text) { disp_puts(y, x, text, false); }

void Display::display_info_1() {
    const Client& c = p_.client;
    Line line;
    disp_title("   Information  1   ");
    format_line(line, "Model:    %s", c.qVx_Model);
    line_at(48, 0, line);
    format_line(line, "Serial:   %s", c.qVx_Serial);
    line_at(40, 0, line);
    format_line(line, "Firmware: %s", c.qVx_FW);
    line_at(32, 0, line);
    format_line(line, "Hardware: %s", c.qVx_HW);
    line_at(24, 0, line);
    format_line(line, "Pod Ver:  %s %d", Variant::kPodFW, Variant::getBuildNumber());
    line_at(16, 0, line);
    format_line(line, "Pod H/W:  %s", p_.Pod_HW);
    line_at(8, 0, line);
    line_at(48, 170, "Backend FW");
    for (int i = 0; i < kLedChannels; ++i) {
        format_line(line, "%c: %s", 'A' + i, c.back_FW[i]);
        line_at(40 - 8 * i, 170, line);
    }
}

void Display::display_info_2() {
    const Client& c = p_.client;
    Line line;
    disp_title("   Information  2   ");
    for (int i = 0; i < kLedChannels; ++i) {
        const Chan_record& ch = c.Channel_data[i];
        format_line(line, "%6s: %6d.%01dh", ch.label, static_cast<int>(ch.usage / 3600),
                    static_cast<int>((ch.usage % 3600) / 360));
        line_at(48 - 8 * i, 0, line);
    }
}

void Display::display_diagnostics_1() {
    const Client& c = p_.client;
    Line line;
    disp_title("   Diagnostics  1   ");
    line_at(40, 0, " Chan  LAM  Sink   PSU   Sink ");
    for (int i = 0; i < kLedChannels; ++i) {
        const Chan_record& ch = c.Channel_data[i];
        format_line(line, "%4s:%4dC %4dC %4dC  %2d.%02dV\n", ch.label, ch.LED_temp, ch.sink_temp,
                    ch.PSU_temp, ch.volts / 100, ch.volts % 100);
        line_at(32 - 8 * i, 0, line);
    }
    format_line(line, " Air:%4dC Case: %4dC\n", c.Ambient_Temp, c.Board_Temp);
    line_at(0, 0, line);
    frame.mark(Frame::kAllBlocks);
}

void Display::disp_refresh() {
    if (!live()) return;
    const Client& c = p_.client;
    disp_puts(0, 0, c.LEDs_on == 1 ? "ON " : "OFF", c.LEDs_on == 1);
    const std::uint8_t mode = p_.buttons.Pod_Mode;
    switch (mode) {
    case kModeWhite:
    case kModeAdvanced:
    case kModeAnalogueSetup:
    case kModeAnalogueOutputs:
        disp_puts(56, 0, c.qVx_Model, false);
        disp_puts(40, 0, kModeTitles[mode], false);
        redraw_preset();
        disp_redraw_bars();
        break;
    case kModeSettings:
        disp_title("      Settings      ");
        display_settings();
        break;
    case kModeInformation1: display_info_1(); break;
    case kModeInformation2: display_info_2(); break;
    case kModeDiagnostics1: display_diagnostics_1(); break;
    default: break; // the function generator has no page
    }
}

void Display::disp_redraw() {
    disp_clear();
    disp_refresh();
}

void Display::set_model_name(const char* text) { copy_field(p_.client.qVx_Model, text); }

// ---- the Display task ----

void Display::task_install_Display() {
    velk::start_guarded_task(p_.ctl, p_.slot, 3, &Display::Display_task, this, "Display Task");
}

void Display::Display_task(void* self) { static_cast<Display*>(self)->run(); }

void Display::run() {
    p_.client.contrast = 50;
    lcd_init();
    disp_splash();
    // The glass stays black (all pixels on) while the chips take the splash.
    for (int block = Frame::kBlocks - 1; block >= 0; --block) paint_display_block(block);
    frame.rewrite_Display = 0;
    p_.pause.Pause_ms(1500);
    p_.Init_Flags |= kSplashVisible;
    display_normal();
    p_.pause.Pause_ms(3000);
    while ((p_.Init_Flags & kControllerAnswered) == 0) p_.pause.Pause_ms(100);
    p_.Init_Flags |= kDisplayLive;
    disp_clear();
    disp_redraw();
    for (;;) {
        for (int block = Frame::kBlocks - 1; block >= 0; --block) {
            const auto bit = static_cast<std::uint16_t>(1u << block);
            if ((frame.rewrite_Display & bit) == 0) continue;
            frame.rewrite_Display = static_cast<std::uint16_t>(frame.rewrite_Display & ~bit);
            paint_display_block(block);
        }
        p_.pause.Pause_ms(5);
    }
}

} // namespace pod7k
