// The operations of the four-channel controller's host scanner
// (qV_Commands_server.re): the shared ones and this controller's own. Each
// line has the argument types the scanner passes.
#pragma once
#include "controller7k/variant/controller_ns.hpp"
#include <cstdint>

#include "host_grammar/host_operations.hpp"

namespace QV_CONTROLLER_NS {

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

} // namespace QV_CONTROLLER_NS
