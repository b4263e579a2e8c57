// The scanner of the controller's lines runs over the mirror's own operations.
#include "pod7k/pod7k.hpp"
#include "qV_Commands_client.hpp"

namespace pod7k {

namespace {

// Adapter between the scanner and the mirror: scan_client calls each operation on this object,
// which passes it to the Client method of the same name. It holds no state of its own.
struct ClientOps {
    using Port = velk::stream_io*;
    // Borrowed, so the adapter must not outlive the client.
    Client& c;

// Argument types are deduced from the scanner's call and converted when the client is called. A
// new scanner operation needs both a public Client method and a line below.
#define POD_FORWARD(op)                                                                            \
    template <class... A>                                                                          \
    void op(Port p, A... a) {                                                                      \
        c.op(p, a...);                                                                             \
    }
    POD_FORWARD(parse_CSS)
    POD_FORWARD(parse_CSM)
    POD_FORWARD(chans_query)
    POD_FORWARD(chan_state_query)
    POD_FORWARD(set_chan_on)
    POD_FORWARD(set_chan_off)
    POD_FORWARD(inc_chan_level)
    POD_FORWARD(dec_chan_level)
    POD_FORWARD(set_chan_level)
    POD_FORWARD(select_chan)
    POD_FORWARD(deselect_chan)
    POD_FORWARD(set_Analogue_Control)
    POD_FORWARD(store_LAM)
    POD_FORWARD(store_lambda)
    POD_FORWARD(set_LAM)
    POD_FORWARD(store_Temp)
    POD_FORWARD(store_Volts)
    POD_FORWARD(set_usage)
    POD_FORWARD(inc_backlight)
    POD_FORWARD(dec_backlight)
    POD_FORWARD(set_backlight)
    POD_FORWARD(inc_contrast)
    POD_FORWARD(dec_contrast)
    POD_FORWARD(set_contrast)
    POD_FORWARD(set_port)
    POD_FORWARD(store)
    POD_FORWARD(report)
#undef POD_FORWARD
};

} // namespace

void Client::scan(Port port, char* line) {
    // Built on the stack for each line, since nothing has to survive between lines.
    ClientOps ops{*this};
    scan_client(ops, port, line);
}

} // namespace pod7k
