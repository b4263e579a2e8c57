#include "pod5x/ui/screens.hpp"

#include "pod5x/CommandParser/client.hpp"
#include "pod5x/Drivers/link.hpp"
#include "pod5x/Tasks/check_ins.hpp"
#include "pod5x/ui/keys.hpp"
#include "pod_common/format_line.hpp"

namespace pod5x {

namespace {

constexpr const char* kModeTitles[6] = {"   Single   ", "   Group    ", "  Settings  ",
                                        "  Info 1    ", "  Info 2    ", "Diagnostics 1    "};

// Each formatted line is built in a 23-character buffer; longer output is cut.
using Line = char[23];
using pod::format_line;

} // namespace

pod::BarPlace bar_place(int channels, int index) {
    if (channels == 2) return {20 + 48 * index, 37, 20 + 48 * index + 18};
    if (channels == 4) return {32 * index, 29, 32 * index + 14};
    return {45 * index, 37, 45 * index + 18};
}

void Screens::DISP_set_backlight() {
    std::uint8_t& b = p_.client.backlight;
    if (b > 100) b = 100;
    p_.display.DISP_set_backlight(b);
}

void Screens::display_step() {
    std::uint8_t& contrast = p_.client.contrast;
    if (contrast > 100) contrast = 100;
    switch (p_.display.display_step(contrast)) {
    case Display::Step::draw_splash:
        disp_splash();
        p_.display.DISP_Write_all();
        break;
    case Display::Step::went_live:
        p_.link.main_cpu_tx_puts("V?\r");
        p_.link.main_cpu_tx_puts("CSS?\r");
        draw_screen();
        break;
    case Display::Step::none: break;
    }
    p_.check_ins.check_in(kCheckInDisplay);
}

void Screens::disp_redraw() {
    if (!live()) return;
    if (NV_timer != 0) {
        --NV_timer;
        return;
    }
    if (++redraw_timer < kRedrawTicks) return;
    redraw_timer = 0;
    draw_screen();
}

void Screens::show_writing_NV() {
    NV_timer = kWritingNVTicks;
    if (live()) frame_.puts(56, 120, "W", false);
}

// ---- drawing ----

void Screens::draw_on_off() {
    const bool on = p_.client.LEDs_on == 1;
    frame_.puts(56, 0, on ? "ON " : "OFF", on);
}

void Screens::draw_top_row() {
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
    frame_.puts(56, 30, title, false);
    frame_.puts(56, 120, NV_timer != 0 ? "W" : " ", false);
}

void Screens::draw_bars() {
    const Client& c = p_.client;
    const int n = c.channels() <= kChannelRecords ? c.channels() : kChannelRecords;
    for (int i = 0; i < n; ++i) {
        const Chan_record& ch = c.Channel_data[i];
        const pod::BarPlace at = bar_place(n, i);
        pod::draw_level_bar(frame_, at, ch.level, 38, pod::bar_style(ch.on(), ch.selected()), 6);
        frame_.puts_centred(0, at.centre, ch.label, false);
    }
}

void Screens::draw_settings() {
    const Client& c = p_.client;
    const int values[2] = {c.backlight, c.contrast};
    const char* const labels[2] = {"Back", "Cont"};
    for (int i = 0; i < 2; ++i) {
        const pod::BarPlace at = bar_place(c.channels(), i);
        pod::draw_level_bar(frame_, at, values[i], 38, pod::BarStyle::outline, 6);
        frame_.puts_centred(0, at.centre, labels[i], false);
    }
}

void Screens::display_info_1() {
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

void Screens::display_info_2() {
    const Client& c = p_.client;
    for_shown_channels(c, 48, [&](const Chan_record& ch, int y) {
        Line line;
        format_line(line, "%6s: %6d.%01dh", ch.label, static_cast<int>(ch.usage / 3600),
                    static_cast<int>((ch.usage % 3600) / 360));
        line_at(y, line);
    });
}

void Screens::display_diagnostics_1() {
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

void Screens::draw_screen() {
    frame_.clear();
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
void Screens::disp_splash() {
    const Client& c = p_.client;
    if (Variant::OEM_version == 0)
        frame_.copy_in(Splash);
    else
        frame_.clear();
    switch (c.model_code()) {
    case 'B': frame_.puts(15, 70, "qV-520 ", false); break;
    case 'C': frame_.puts(15, 70, "qV-530 ", false); break;
    case 'W': frame_.puts(15, 50, "qV-530-Ivory", false); break;
    case 'P':
        frame_.puts_centred(35, 64, "TOLVA", false);
        frame_.puts_centred(25, 64, "Kestra 310-LED", false);
        break;
    case 'Q': frame_.puts_centred(35, 64, "TARNIS wLS", false); break;
    default: frame_.puts(15, 70, "       ", false); break;
    }
}

} // namespace pod5x
