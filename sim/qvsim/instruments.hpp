// What qvsim runs, as the command line chose it: the whole qV-7160 (with the
// links it leaves to host programs), or one image alone on a bench.
#pragma once
#include <memory>

#include "control/instrument.hpp"

namespace sim {

// The qV-7160: controller7k with the modules and the pod on their links,
// except the links named external, which become ports. `--device
// controller7k` is this with every link external.
std::unique_ptr<Instrument> make_qv7160_instrument(const InstrumentContext& context);
// One backend module on a bench, its link as the port `ctl`.
std::unique_ptr<Instrument> make_backend_bench(const InstrumentContext& context);
// One pod7k on a bench, its link as the port `ctl`.
std::unique_ptr<Instrument> make_pod7k_bench(const InstrumentContext& context);

// The qV-530, qV-520 or qV-530-Ivory: controller5x with pod5x on its pod
// link (unless external). `--device controller5x` is this with the pod link
// a port.
std::unique_ptr<Instrument> make_qv530_instrument(const InstrumentContext& context);
// One pod5x on a bench, its link as the port `ctl`.
std::unique_ptr<Instrument> make_pod5x_bench(const InstrumentContext& context);

// The choice of the command line.
std::unique_ptr<Instrument> make_instrument(const InstrumentContext& context);

} // namespace sim
