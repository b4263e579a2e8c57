// The parsers of the host-facing ports: the generated scanners run over the
// image's own operations through this adapter, which names for each command
// the component that owns its operation.
#pragma once
#include "host_parsers.hpp"

#include "channels/channels.hpp"
#include "comms/comms.hpp"
#include "controller7k/host_grammar/host_operations7k.hpp"
#include "diag/diag.hpp"
#include "host_grammar/host_forwards.hpp"
#include "positioners/motors.hpp"
#include "reports/reports.hpp"
#include "settings/settings.hpp"

namespace controller7k {

struct HostOps : SharedHostForwards<const HostParsers::Context> {
    QV_FORWARD(chans, set_chan_state_from_backend)
    QV_FORWARD(chans, set_Analogue_Control)
    QV_FORWARD(chans, set_TTL_Control)
    QV_FORWARD(chans, store_temp)
    QV_FORWARD(chans, store_volts)
    QV_FORWARD(settings, load_preset)
    QV_FORWARD(settings, save_preset)
    QV_FORWARD(settings, load_LED)
    QV_FORWARD(settings, set_LED_label)
    QV_FORWARD(settings, set_usage)
    QV_FORWARD(settings, set_Mode)
    QV_FORWARD(settings, set_OptoFB)
    QV_FORWARD(settings, set_LED_amps)
    QV_FORWARD(settings, set_LED_curve)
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

    // This chip has no system bootloader to hand over to; the keyword does nothing.
    void bootloader(Port, char) {}
};

#undef QV_FORWARD

static_assert(HostOperations<HostOps> && ModeOperations<HostOps>,
              "every host command names the component that owns its operation");

} // namespace controller7k
