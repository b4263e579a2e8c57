// The operations of the host-facing rules both controllers compile, listed
// once: the shared host rules (host_rules.re) and the mode keywords
// (qV_Commands_modes.re). Each controller's scanner lists its own beside its
// grammar on top of `SharedHostOperations`. The scanners accept only a type
// that has all of them, so an adapter, a recording fake or a fuzz driver that lacks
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
