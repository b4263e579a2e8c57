#include "pod7k/ui/screens.hpp"

#include <cstdio>

#include "pod7k/CommandParser/client.hpp"
#include "pod7k/Tasks/task_pause.hpp"
#include "pod7k/ui/buttons.hpp"
#include "pod_common/format_line.hpp"

namespace pod7k {

namespace {

constexpr std::uint32_t kRightHalf = 0xFF00;

constexpr const char* kModeTitles[4] = {"White Mode    ", "Advanced Mode  ", "Analogue Setup  ",
                                        "Analogue Outputs"};

// Each formatted line is built in a 40-character buffer; longer output is cut.
using Line = char[40];
using pod::format_line;

} // namespace

bool Screens::live() const { return (p_.Init_Flags & kDisplayLive) != 0; }

void Screens::DISP_set_backlight() {
    std::uint8_t& b = p_.client.backlight;
    if (b > 100) b = 100;
    p_.display.set_pwm(b);
    if (p_.buttons.Pod_Mode == kModeSettings) write_channel_graphic(0);
}

void Screens::disp_set_contrast() {
    std::uint8_t& c = p_.client.contrast;
    if (c > 100) c = 100;
    if (p_.buttons.Pod_Mode == kModeSettings) write_channel_graphic(1);
}

void Screens::disp_title(const char* text) {
    disp_puts_centred(56, 120, text, false);
    frame_.mark((1u << 7) | (1u << 10));
}

void Screens::set_bar_metrics(int index) {
    bar.col = Variant::kBarCol[index % 4];
    bar.cols = Variant::kBarCols;
    bar.centre = bar.col + 11;
}

void Screens::write_label(int index, const char* text) {
    set_bar_metrics(index);
    disp_puts_centred(0, bar.centre, text, false);
}

void Screens::write_level_graphic(bool on, bool selected, int level, bool settings_page) {
    pod::draw_level_bar(frame_, bar, level, settings_page ? 38 : 46, pod::bar_style(on, selected),
                        settings_page ? 6 : 7);
}

void Screens::write_Analogue_Icon(bool on) {
    for (int page : {7, 6, 5, 1})
        for (int k = 0; k < bar.cols; ++k) frame_.put_byte(page, bar.col + k, 0);
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < bar.cols; ++k) {
            const bool thinned = !on && k % 2 == 0;
            frame_.put_byte(4 - row, bar.col + k, thinned ? 0 : AnalogueIcon[row * 23 + k]);
        }
}

void Screens::write_channel_graphic(int channel) {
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
    frame_.mark(kRightHalf);
}

void Screens::redraw_preset() {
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

void Screens::disp_Pre_Saved(bool show) {
    const std::uint8_t mode = p_.buttons.Pod_Mode;
    if (mode != kModeWhite && mode != kModeAdvanced) return;
    disp_puts(24, 60, show ? "Saved   " : "        ", false);
}

void Screens::disp_redraw_bars() {
    const bool outputs = p_.buttons.Pod_Mode == kModeAnalogueOutputs;
    for (int i = 0; i < 4; ++i) {
        const int channel = outputs ? i + 4 : i;
        write_channel_graphic(channel);
        write_label(i, p_.client.Channel_data[channel].label);
    }
}

void Screens::display_settings() {
    write_channel_graphic(0);
    write_channel_graphic(1);
    write_label(0, "Back");
    write_label(1, "Cont");
}

void Screens::line_at(int y, int x, const char* text) { disp_puts(y, x, text, false); }

void Screens::display_info_1() {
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

void Screens::display_info_2() {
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

void Screens::display_diagnostics_1() {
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
    frame_.mark(Frame::kAllBlocks);
}

void Screens::disp_refresh() {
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

void Screens::disp_redraw() {
    disp_clear();
    disp_refresh();
}

void Screens::set_model_name(const char* text) { copy_field(p_.client.qVx_Model, text); }

// ---- the Display task ----

void Screens::task_install_Display() {
    velk::start_guarded_task(p_.ctl, p_.slot, 3, &Screens::Display_task, this, "Display Task");
}

void Screens::Display_task(void* self) { static_cast<Screens*>(self)->run(); }

void Screens::run() {
    p_.client.contrast = 50;
    p_.display.lcd_init();
    disp_splash();
    // The glass stays black (all pixels on) while the chips take the splash.
    p_.display.paint_all_blocks();
    p_.pause.Pause_ms(1500);
    p_.Init_Flags |= kSplashVisible;
    p_.display.display_normal();
    p_.pause.Pause_ms(3000);
    while ((p_.Init_Flags & kControllerAnswered) == 0) p_.pause.Pause_ms(100);
    p_.Init_Flags |= kDisplayLive;
    disp_clear();
    disp_redraw();
    for (;;) {
        p_.display.paint_marked_blocks();
        p_.pause.Pause_ms(5);
    }
}

} // namespace pod7k
