// The three scanners of a controller's host-facing ports, each run over a
// fresh adapter of the image's own operations (HostOps, the image's
// host_ops.hpp) made from the parsers' context.
#include QV_CONTROLLER_PARSERS
#include "controller_image.hpp"

#include QV_CONTROLLER_HOST_OPS
#include "qV_Commands_modes.hpp"
#include "qV_Commands_server.hpp"

namespace QV_CONTROLLER_NS {

void HostParsers::scan(Port port, char* line) {
    HostOps ops{{c_}};
    QV_CONTROLLER_NS::scan(ops, port, line);
}

void HostParsers::Monitor_scan(Port port, char* line) {
    HostOps ops{{c_}};
    QV_CONTROLLER_NS::Monitor_scan(ops, port, line);
}

void HostParsers::Diag_scan(Port port, char* line) {
    HostOps ops{{c_}};
    QV_CONTROLLER_NS::Diag_scan(ops, port, line);
}

} // namespace QV_CONTROLLER_NS
