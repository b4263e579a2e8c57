// Feeds arbitrary lines to the host command scanner and the mode scanners.
// Every operation accepts anything and touches the text it is given, so a
// scanner that hands out a pointer past the line is caught by the sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qV_Commands_modes.hpp"
#include "qV_Commands_server.hpp"

namespace {

struct AnyOps {
    using Port = int;
    std::size_t sink = 0;
    void touch(const char* text) {
        while (*text != '\0') sink += static_cast<unsigned char>(*text++);
    }
    void touch(char* text) { touch(static_cast<const char*>(text)); }
    template <class T>
    void touch(T value) {
        sink += static_cast<std::size_t>(value);
    }
    // Every operation of the three scanners, whatever its arguments.
#define QV_ANY(name)                                                                               \
    template <class... A>                                                                          \
    void name(Port, A... a) {                                                                      \
        (touch(a), ...);                                                                           \
    }
    QV_ANY(rx_data)
    QV_ANY(set_chan_on)
    QV_ANY(set_chan_off) QV_ANY(select_chan) QV_ANY(deselect_chan) QV_ANY(pulse_chan) QV_ANY(
        inc_chan_level) QV_ANY(dec_chan_level) QV_ANY(set_chan_level)
        QV_ANY(set_chan_state_from_backend) QV_ANY(parse_CSS) QV_ANY(set_Analogue_Control) QV_ANY(
            set_TTL_Control) QV_ANY(set_preference) QV_ANY(store_temp) QV_ANY(store_volts)
            QV_ANY(chans_query) QV_ANY(chan_state_query) QV_ANY(send_CSS_report) QV_ANY(set_live)
                QV_ANY(telemetry) QV_ANY(report) QV_ANY(report_option) QV_ANY(change_option) QV_ANY(
                    set_port) QV_ANY(inc_backlight) QV_ANY(dec_backlight) QV_ANY(set_backlight)
                    QV_ANY(inc_contrast) QV_ANY(dec_contrast) QV_ANY(set_contrast) QV_ANY(save)
                        QV_ANY(load_preset) QV_ANY(save_preset) QV_ANY(load_LED)
                            QV_ANY(set_LED_label) QV_ANY(set_usage) QV_ANY(restore_factory_settings)
                                QV_ANY(lock_Sys_data) QV_ANY(store) QV_ANY(stop) QV_ANY(reset)
                                    QV_ANY(quit) QV_ANY(set_Mode) QV_ANY(set_OptoFB)
                                        QV_ANY(set_LED_amps) QV_ANY(set_LED_curve) QV_ANY(set_model)
                                            QV_ANY(set_fan) QV_ANY(func_generator)
                                                QV_ANY(motor_move) QV_ANY(motor_report)
                                                    QV_ANY(motor_set) QV_ANY(motor_set_val)
                                                        QV_ANY(motor_reset) QV_ANY(report_motors)
                                                            QV_ANY(motor_max) QV_ANY(motor_clock)
                                                                QV_ANY(park) QV_ANY(select_parser)
                                                                    QV_ANY(report_parser)
                                                                        QV_ANY(monitor_help) QV_ANY(
                                                                            diag_help)
                                                                            QV_ANY(diag_show)
                                                                                QV_ANY(diag_hide)
#undef QV_ANY
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A line as the receive path delivers it: at most 127 bytes, zero terminated.
    char line[128];
    const std::size_t n = size < sizeof line - 1 ? size : sizeof line - 1;
    std::memcpy(line, data, n);
    line[n] = '\0';
    AnyOps ops;
    char copy[128];
    std::memcpy(copy, line, sizeof line);
    controller7k::scan(ops, 0, copy);
    controller7k::Monitor_scan(ops, 0, line);
    controller7k::Diag_scan(ops, 0, line);
    return 0;
}
