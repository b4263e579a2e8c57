// The operations the module's command scanner (qV_Commands_module.re) calls,
// listed once. The scanner accepts only a type that has all of them, so the
// image's adapter, a test's recording fake or the fuzz driver that lacks one
// fails here, naming the missing call. Each line has the argument types the
// scanner passes.
#pragma once
#include <cstdint>

namespace backend {

template <class Ops>
concept CommandOperations = requires(Ops& ops, typename Ops::Port port, char x, char* text,
                                     std::uint8_t n8, std::uint16_t n16, std::uint32_t n32, bool on,
                                     int i) {
    ops.chans_query(port);
    ops.chan_state_query(port, x);
    ops.set_chan_on(port, x);
    ops.set_chan_off(port, x);
    ops.pulse_chan(port, x);
    ops.select_chan(port, x);
    ops.deselect_chan(port, x);
    ops.set_chan_level(port, x, n8);
    ops.set_chan(port, x, text, x);
    ops.parse_CSS(port, text);
    ops.arm_none(port);
    ops.report(port, n8);
    ops.arm_trigger(port, x, x);
    ops.set_Analogue_Control(port, x, on);
    ops.arm_seq(port, x);
    ops.seq_append(port, x, n32);
    ops.stop(port);
    ops.reset(port);
    ops.telemetry(port, i);
    ops.select_LED(port, x);
    ops.func_generator(port, x, text);
    ops.set_LED_amps(port, x, n16);
    ops.set_LED_curve(port, x, n8);
    ops.set_LED_label(port, x, text);
    ops.set_LAM(port, x, text);
};

} // namespace backend
