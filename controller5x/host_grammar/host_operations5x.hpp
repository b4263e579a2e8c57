// The operations of the three-channel host scanner: the shared ones and
// this controller's own.
#pragma once
#include "host_grammar/host_operations.hpp"

namespace controller5x {

template <class Ops>
concept Host5xOperations = SharedHostOperations<Ops> &&
    requires(Ops& ops, typename Ops::Port port, char x, char* text) {
    ops.exit_simultaneous(port);
    ops.set_LAM(port, x, text);
};

} // namespace controller5x
