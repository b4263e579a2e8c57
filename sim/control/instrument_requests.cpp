/*
 * Registers four handlers that forward to one instrument held by reference, so it must outlive
 * every call to them.
 */
#include "control/instrument_requests.hpp"

namespace sim {

using nlohmann::json;

void add_instrument_requests(ControlDispatcher& d, Instrument& instrument) {
    InstrumentHelp help = instrument.help();
    // Unlike a default RequestArguments, an empty list takes no members: {"cmd": "outputs", "x":
    // 1} is refused before its handler runs.
    const std::vector<std::string> none;
    d.add(
        "power_cycle", std::move(help.power_cycle),
        [&instrument](const json& r) {
            instrument.power_cycle(r);
            // Read after the restart, so time_ns includes any virtual time power_cycle itself ran.
            return json{{"time_ns", instrument.world().now()}};
        },
        none);
    d.add(
        "outputs", std::move(help.outputs),
        [&instrument](const json& r) { return instrument.outputs(r); }, none);
    d.add(
        "inject", std::move(help.inject),
        [&instrument](const json& r) { return instrument.inject(r); },
        RequestArguments::of_forms(std::move(help.inject_forms)));
    d.add(
        "syslog", std::move(help.syslog),
        [&instrument](const json& r) {
            return json{{"text", instrument.syslog(r)}};
        },
        none);
}

} // namespace sim
