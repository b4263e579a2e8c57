// The parsers of the host-facing ports: the generated scanners run over the
// image's own operations through this adapter, which names for each command
// the component that owns its operation.
#include "controller5x.hpp"
#include "host_grammar/host_forwards.hpp"
#include "host_grammar/host_operations5x.hpp"
#include "qV_Commands_modes.hpp"
#include "qV_Commands_server.hpp"

namespace controller5x {

namespace {

struct HostOps : SharedHostForwards<Controller5x> {
    QV_FORWARD(chans, exit_simultaneous)
    QV_FORWARD(settings, set_LAM)
    QV_FORWARD(boot, bootloader)
};

#undef QV_FORWARD

static_assert(Host5xOperations<HostOps> && ModeOperations<HostOps>,
              "every host command names the component that owns its operation");

} // namespace

void HostParsers::scan(Port port, char* line) {
    HostOps ops{{c_}};
    controller5x::scan(ops, port, line);
}

void HostParsers::Monitor_scan(Port port, char* line) {
    HostOps ops{{c_}};
    controller5x::Monitor_scan(ops, port, line);
}

void HostParsers::Diag_scan(Port port, char* line) {
    HostOps ops{{c_}};
    controller5x::Diag_scan(ops, port, line);
}

} // namespace controller5x
