// The parsers of the host-facing ports: the generated scanners run over the
// image's own operations through this adapter, which names for each command
// the component that owns its operation.
#include "host_parsers.hpp"

#include "channels/channels.hpp"
#include "comms/comms_task.hpp"
#include "diag/diag.hpp"
#include "positioners/motors.hpp"
#include "qV_Commands_modes.hpp"
#include "qV_Commands_server.hpp"
#include "reports/reports.hpp"
#include "settings/settings.hpp"

namespace controller7k {

namespace {

// Makes a member template that takes the arguments by value, passes them on with the port and
// drops any result. QV_FORWARD(chans, set_chan_on) gives a set_chan_on(p, a...) whose body calls
// c.chans.set_chan_on(p, a...), so the component's method must carry exactly the name the scanner
// uses.
#define QV_FORWARD(component, op)                                                                  \
    template <class... A>                                                                          \
    void op(Port p, A... a) {                                                                      \
        c.component.op(p, a...);                                                                   \
    }

struct HostOps {
    using Port = velk::stream_io*;
    // Only a reference is kept, so the Context must outlive the adapter. The const stops at the
    // Context itself: its members are references to non-const components, so operations that
    // change a component can still be called through it.
    const HostParsers::Context& c;

    // The controller has no receive indicator to restart.
    void rx_data(Port) {}

    // The forwarders are grouped by owning component. A command that moves to another component
    // needs only its first macro argument changed; the scanners see the same name.
    QV_FORWARD(chans, set_chan_on)
    QV_FORWARD(chans, set_chan_off)
    QV_FORWARD(chans, select_chan)
    QV_FORWARD(chans, deselect_chan)
    QV_FORWARD(chans, pulse_chan)
    QV_FORWARD(chans, inc_chan_level)
    QV_FORWARD(chans, dec_chan_level)
    QV_FORWARD(chans, set_chan_level)
    QV_FORWARD(chans, set_chan_state_from_backend)
    QV_FORWARD(chans, parse_CSS)
    QV_FORWARD(chans, set_Analogue_Control)
    QV_FORWARD(chans, set_TTL_Control)
    QV_FORWARD(chans, set_preference)
    QV_FORWARD(chans, store_temp)
    QV_FORWARD(chans, store_volts)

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
    QV_FORWARD(settings, load_preset)
    QV_FORWARD(settings, save_preset)
    QV_FORWARD(settings, load_LED)
    QV_FORWARD(settings, set_LED_label)
    QV_FORWARD(settings, set_usage)
    QV_FORWARD(settings, restore_factory_settings)
    QV_FORWARD(settings, lock_Sys_data)
    QV_FORWARD(settings, store)
    QV_FORWARD(settings, stop)
    QV_FORWARD(settings, reset)
    QV_FORWARD(settings, quit)
    QV_FORWARD(settings, set_Mode)
    QV_FORWARD(settings, set_OptoFB)
    QV_FORWARD(settings, set_LED_amps)
    QV_FORWARD(settings, set_LED_curve)
    QV_FORWARD(settings, set_model)
    QV_FORWARD(settings, set_fan)
    QV_FORWARD(settings, func_generator)

    QV_FORWARD(motors, motor_move)
    QV_FORWARD(motors, motor_report)
    QV_FORWARD(motors, motor_set)
    QV_FORWARD(motors, motor_set_val)
    QV_FORWARD(motors, motor_reset)
    QV_FORWARD(motors, report_motors)
    QV_FORWARD(motors, motor_max)
    QV_FORWARD(motors, motor_clock)
    QV_FORWARD(motors, park)

    void select_parser(Port p, int mode) { c.comms.select_parser(p, mode); }
    void report_parser(Port p) { c.comms.report_parser(p); }
    QV_FORWARD(diag, monitor_help)
    QV_FORWARD(diag, diag_help)
    QV_FORWARD(diag, diag_show)
    QV_FORWARD(diag, diag_hide)
    // This chip has no system bootloader to hand over to; the keyword does nothing.
    void bootloader(Port, char) {}
};

#undef QV_FORWARD

// A forwarder that is removed or renamed fails here instead of inside a scanner. The forwarders
// made by the macro take any copyable arguments, so a mismatch with the component's own parameters
// shows up only when a scanner's call instantiates the body.
static_assert(HostOperations<HostOps> && ModeOperations<HostOps>,
              "every host command names the component that owns its operation");

} // namespace

// The adapter is built on the stack for one line and holds no state between lines. The qualified
// call is needed: inside this method a plain scan would find the member itself, which takes two
// arguments, and hide the namespace's scanner.
void HostParsers::scan(Port port, char* line) {
    HostOps ops{c_};
    controller7k::scan(ops, port, line);
}

void HostParsers::Monitor_scan(Port port, char* line) {
    HostOps ops{c_};
    controller7k::Monitor_scan(ops, port, line);
}

void HostParsers::Diag_scan(Port port, char* line) {
    HostOps ops{c_};
    controller7k::Diag_scan(ops, port, line);
}

} // namespace controller7k
