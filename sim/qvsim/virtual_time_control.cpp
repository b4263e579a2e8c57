/*
 * Lets control requests stop, restart and step virtual time. Each handler acts on the
 * VirtualTimeControl and then answers with the time and pause state read back from it. The
 * handlers hold it by reference, so it must outlive their use by the dispatcher.
 */
#include "qvsim/virtual_time_control.hpp"

#include <string>
#include <vector>

namespace sim {

using nlohmann::json;

namespace {

Nanos run_length(const json& r) {
    const json& v = require_member(r, "ns");
    const bool whole =
        v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
    // The type is tested first, as get on a string would throw the JSON library's error instead of
    // ControlError. The limit is compared unsigned, before the cast, so a huge value cannot turn
    // negative; 0 is accepted.
    if (!whole || v.get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxRunFor))
        throw ControlError("\"ns\" must be a whole number of nanoseconds from 0 to " +
                           std::to_string(kMaxRunFor) + " (an hour)");
    return static_cast<Nanos>(v.get<std::uint64_t>());
}

json time_answer(const VirtualTimeControl& t) {
    return {{"time_ns", t.now()}, {"paused", t.paused()}};
}

} // namespace

void add_time_requests(ControlDispatcher& d, VirtualTimeControl& time) {
    const std::vector<std::string> none;
    d.add(
        "pause",
        "stop virtual time where it is (host ports stay open; what programs write waits at this "
        "instant); status shows \"pacing\": \"paused\"",
        [&time](const json&) {
            time.pause();
            return time_answer(time);
        },
        none);
    d.add(
        "resume", "let virtual time run again at the speed set, from where it stands",
        [&time](const json&) {
            time.resume();
            return time_answer(time);
        },
        none);
    d.add(
        "run_for",
        "{\"ns\": N}: take in what programs have written and opened so far, advance exactly N "
        "virtual nanoseconds (at most an hour) as fast as the host allows, then stay paused; "
        "answers when done",
        [&time](const json& r) {
            const Nanos ns = run_length(r);
            // Returns only when the run is over: from 5000 ns, a run of 1000 answers 6000, paused.
            time.run_for(ns);
            return time_answer(time);
        },
        std::vector<std::string>{"ns"});
}

} // namespace sim
