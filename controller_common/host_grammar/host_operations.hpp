// The operations the host-facing scanners call, listed once. The scanners
// (qV_Commands_server.re, qV_Commands_modes.re) accept only a type that has
// all of them, so an adapter, a recording fake or a fuzz driver that lacks
// one fails here, naming the missing call, and not inside generated code.
// Each line has the argument types the scanner passes.
#pragma once
#include "controller_image.hpp"
#include <cstdint>

namespace QV_CONTROLLER_NS {

// The operations of the rules both controllers share (host_rules.re).
template <class Ops>
concept SharedHostOperations = requires(Ops& ops, typename Ops::Port port, char x, char* text,
                                        std::uint8_t n8, std::uint16_t n16, std::uint32_t n32,
                                        int i) {
    // Before every line.
    ops.rx_data(port);
    // Channel switching and levels.
    ops.set_chan_on(port, x);
    ops.set_chan_off(port, x);
    ops.select_chan(port, x);
    ops.deselect_chan(port, x);
    ops.pulse_chan(port, x);
    ops.inc_chan_level(port, x);
    ops.dec_chan_level(port, x);
    ops.set_chan_level(port, x, i);
    ops.parse_CSS(port, text);
    ops.set_preference(port, text);
    // Channel reports and queries.
    ops.chans_query(port);
    ops.chan_state_query(port, x);
    ops.send_CSS_report(port);
    ops.set_live(port, i);
    ops.telemetry(port, i);
    ops.report(port, n32);
    ops.report_option(port, n16);
    // Settings.
    ops.change_option(port, n16, i);
    ops.set_port(port, x, i);
    ops.inc_backlight(port);
    ops.dec_backlight(port);
    ops.set_backlight(port, n8);
    ops.inc_contrast(port);
    ops.dec_contrast(port);
    ops.set_contrast(port, n8);
    ops.save(port);
    ops.restore_factory_settings(port);
    ops.lock_Sys_data(port);
    ops.store(port, i, text);
    ops.stop(port);
    ops.reset(port);
    ops.quit(port);
    ops.set_model(port, x);
    // Parser modes.
    ops.select_parser(port, i);
};

// The four-channel controller's scanner (qV_Commands_server.re).
template <class Ops>
concept HostOperations = SharedHostOperations<Ops> &&
    requires(Ops& ops, typename Ops::Port port, char x, char* text, std::uint8_t n8,
             std::uint16_t n16, std::uint32_t n32, int i) {
    // Channel switching and levels.
    ops.set_chan_state_from_backend(port, x, x, n16);
    ops.set_Analogue_Control(port, x, i);
    ops.set_TTL_Control(port, x, i);
    // Settings.
    ops.load_preset(port, n16);
    ops.save_preset(port, n16);
    ops.load_LED(port, text);
    ops.set_LED_label(port, x, x, text);
    ops.set_usage(port, x, x, n32);
    ops.set_Mode(port, text);
    ops.set_OptoFB(port, i);
    ops.set_LED_amps(port, x, x, n16);
    ops.set_LED_curve(port, x, x, x);
    ops.set_fan(port, x, x);
    ops.func_generator(port, x, text);
    // Positioners.
    ops.motor_move(port, x, i, n32);
    ops.motor_report(port, x, i);
    ops.motor_set(port, x, x);
    ops.motor_set_val(port, x, x, n16);
    ops.motor_reset(port, x);
    ops.report_motors(port);
    ops.motor_max(port, x);
    ops.motor_clock(port, n16);
    ops.park(port);
    // Telemetry lines forwarded by the modules.
    ops.store_temp(port, x, x, text);
    ops.store_volts(port, x, text);
};

// The monitor and diagnostics keyword scanners.
template <class Ops>
concept ModeOperations = requires(Ops& ops, typename Ops::Port port, char x, int i) {
    ops.monitor_help(port);
    ops.diag_help(port);
    ops.select_parser(port, i);
    ops.report_parser(port);
    ops.diag_show(port, x);
    ops.diag_hide(port, x);
    ops.bootloader(port, x);
};

} // namespace QV_CONTROLLER_NS
