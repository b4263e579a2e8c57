// The operations of the shared host rules and of the monitor and
// diagnostics scanners, each bound to the component of the image that owns
// it. An image's adapter derives from this with its context (anything that
// names the components `chans`, `reports`, `settings`, `comms` and `diag`)
// and adds the operations of its own commands with QV_FORWARD.
#pragma once
#include "controller_image.hpp"
#include "velk/stream_io.hpp"

#define QV_FORWARD(component, op)                                                                  \
    template <class... A>                                                                          \
    void op(Port p, A... a) {                                                                      \
        c.component.op(p, a...);                                                                   \
    }

namespace QV_CONTROLLER_NS {

template <class Context>
struct SharedHostForwards {
    using Port = velk::stream_io*;
    Context& c;

    // The controller has no receive indicator to restart.
    void rx_data(Port) {}

    QV_FORWARD(chans, set_chan_on)
    QV_FORWARD(chans, set_chan_off)
    QV_FORWARD(chans, select_chan)
    QV_FORWARD(chans, deselect_chan)
    QV_FORWARD(chans, pulse_chan)
    QV_FORWARD(chans, inc_chan_level)
    QV_FORWARD(chans, dec_chan_level)
    QV_FORWARD(chans, set_chan_level)
    QV_FORWARD(chans, parse_CSS)
    QV_FORWARD(chans, set_preference)

    QV_FORWARD(reports, chans_query)
    QV_FORWARD(reports, chan_state_query)
    QV_FORWARD(reports, send_CSS_report)
    QV_FORWARD(reports, set_live)
    QV_FORWARD(reports, telemetry)
    QV_FORWARD(reports, report)
    QV_FORWARD(reports, report_option)

    QV_FORWARD(settings, change_option)
    QV_FORWARD(settings, set_port)
    QV_FORWARD(settings, inc_backlight)
    QV_FORWARD(settings, dec_backlight)
    QV_FORWARD(settings, set_backlight)
    QV_FORWARD(settings, inc_contrast)
    QV_FORWARD(settings, dec_contrast)
    QV_FORWARD(settings, set_contrast)
    QV_FORWARD(settings, save)
    QV_FORWARD(settings, restore_factory_settings)
    QV_FORWARD(settings, lock_Sys_data)
    QV_FORWARD(settings, store)
    QV_FORWARD(settings, stop)
    QV_FORWARD(settings, reset)
    QV_FORWARD(settings, quit)
    QV_FORWARD(settings, set_model)

    void select_parser(Port p, int mode) { c.comms.select_parser(p, mode); }
    void report_parser(Port p) { c.comms.report_parser(p); }
    QV_FORWARD(diag, monitor_help)
    QV_FORWARD(diag, diag_help)
    QV_FORWARD(diag, diag_show)
    QV_FORWARD(diag, diag_hide)
};

} // namespace QV_CONTROLLER_NS
