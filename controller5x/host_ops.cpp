// The parsers of the host-facing ports: the generated scanners run over the
// image's own operations through this adapter, which names for each command
// the component that owns its operation.
#include "controller5x.hpp"
#include "host_grammar/host_operations5x.hpp"
#include "qV_Commands_modes.hpp"
#include "qV_Commands_server.hpp"

namespace controller5x {

namespace {

#define QV_FORWARD(component, op)                                                                  \
    template <class... A>                                                                          \
    void op(Port p, A... a) {                                                                      \
        c.component.op(p, a...);                                                                   \
    }

struct HostOps {
    using Port = velk::stream_io*;
    Controller5x& c;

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
    QV_FORWARD(chans, exit_simultaneous)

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
    QV_FORWARD(settings, set_LAM)

    void select_parser(Port p, int mode) { c.comms.select_parser(p, mode); }
    void report_parser(Port p) { c.comms.report_parser(p); }
    QV_FORWARD(diag, monitor_help)
    QV_FORWARD(diag, diag_help)
    QV_FORWARD(diag, diag_show)
    QV_FORWARD(diag, diag_hide)
    QV_FORWARD(boot, bootloader)
};

#undef QV_FORWARD

static_assert(Host5xOperations<HostOps> && ModeOperations<HostOps>,
              "every host command names the component that owns its operation");

} // namespace

void HostParsers::scan(Port port, char* line) {
    HostOps ops{c_};
    controller5x::scan(ops, port, line);
}

void HostParsers::Monitor_scan(Port port, char* line) {
    HostOps ops{c_};
    controller5x::Monitor_scan(ops, port, line);
}

void HostParsers::Diag_scan(Port port, char* line) {
    HostOps ops{c_};
    controller5x::Diag_scan(ops, port, line);
}

} // namespace controller5x
