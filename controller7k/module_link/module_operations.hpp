// The operations the module line scanner (Backend_server.re) calls, listed
// once. The scanner accepts only a type that has all of them, so the image's
// adapter or a test's recording fake that lacks one fails here, naming the
// missing call. Each line has the argument types the scanner passes.
#pragma once
#include "controller7k/variant/controller_ns.hpp"
#include <cstdint>

namespace QV_CONTROLLER_NS {

template <class Ops>
concept ModuleOperations = requires(Ops& ops, typename Ops::Port port, char x, char* text,
                                    std::uint32_t n32, int i) {
    ops.indicate_chan_OnOff(port, x, x);
    ops.indicate_TTL_OnOff(port, x, x);
    ops.set_fan(port, x, x);
    ops.store_temp(port, x, x, text);
    ops.store_volts(port, x, text);
    ops.func_generator(port, x, text);
    ops.store(port, i, text);
    ops.report(port, n32);
    ops.send_CSS_report(port);
};

} // namespace QV_CONTROLLER_NS
