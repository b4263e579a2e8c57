// The parsers of the host-facing ports: the generated scanners run over the
// image's own operations through this adapter, which names for each command
// the component that owns its operation.
#pragma once
#include "controller5x.hpp"
#include "host_grammar/host_forwards.hpp"
#include "host_grammar/host_operations5x.hpp"

namespace controller5x {

struct HostOps : SharedHostForwards<Controller5x> {
    QV_FORWARD(chans, exit_simultaneous)
    QV_FORWARD(settings, set_LAM)
    QV_FORWARD(boot, bootloader)
};

#undef QV_FORWARD

static_assert(Host5xOperations<HostOps> && ModeOperations<HostOps>,
              "every host command names the component that owns its operation");

} // namespace controller5x
