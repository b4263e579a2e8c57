// The module's parser: the generated scanner runs over the command
// operations through this adapter.
#include "backend/backend.hpp"
#include "qV_Commands_module.hpp"

namespace backend {

namespace {

// Defines a member template that hands its arguments to the Commands method of the same name. They
// convert at that inner call, so the int that CommandOperations lists for telemetry becomes its
// std::uint8_t.
#define BAK_FORWARD(op)                                                                            \
    template <class... A>                                                                          \
    void op(Port p, A... a) {                                                                      \
        c.op(p, a...);                                                                             \
    }

// Supplies the Port type and the calls CommandOperations requires; an operation added to that list
// needs a forward here too.
struct ModuleOps {
    using Port = velk::stream_io*;
    Commands& c;

    BAK_FORWARD(chans_query)
    BAK_FORWARD(chan_state_query)
    BAK_FORWARD(set_chan_on)
    BAK_FORWARD(set_chan_off)
    BAK_FORWARD(pulse_chan)
    BAK_FORWARD(select_chan)
    BAK_FORWARD(deselect_chan)
    BAK_FORWARD(set_chan_level)
    BAK_FORWARD(set_chan)
    BAK_FORWARD(parse_CSS)
    BAK_FORWARD(arm_none)
    BAK_FORWARD(report)
    BAK_FORWARD(arm_trigger)
    BAK_FORWARD(set_Analogue_Control)
    BAK_FORWARD(arm_seq)
    BAK_FORWARD(seq_append)
    BAK_FORWARD(stop)
    BAK_FORWARD(reset)
    BAK_FORWARD(telemetry)
    BAK_FORWARD(select_LED)
    BAK_FORWARD(func_generator)
    BAK_FORWARD(set_LED_amps)
    BAK_FORWARD(set_LED_curve)
    BAK_FORWARD(set_LED_label)
    BAK_FORWARD(set_LAM)
};

#undef BAK_FORWARD

} // namespace

void Backend::scan(Port port, char* line) {
    // The adapter holds just a reference, so what a line changes stays in cmds after it is gone.
    ModuleOps ops{cmds};
    // The qualifier is needed: a plain scan would find this member function instead.
    backend::scan(ops, port, line);
}

} // namespace backend
