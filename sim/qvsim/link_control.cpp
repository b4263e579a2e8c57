#include "qvsim/link_control.hpp"

#include <limits>

namespace sim {

using nlohmann::json;

namespace {

double rate(const json& r, const char* name) {
    const double p = require_number(r, name);
    if (!(p >= 0 && p <= 1)) throw ControlError(std::string("\"") + name + "\" must be 0 to 1");
    return p;
}

} // namespace

LinkChange parse_link_change(const json& r, bool usb) {
    LinkChange c;
    if (r.contains("state")) {
        const std::string s = require_string(r, "state");
        if (s != "plugged" && s != "unplugged")
            throw ControlError("\"state\" must be \"plugged\" or \"unplugged\"");
        c.plugged = s == "plugged";
    }
    if (usb) {
        for (const char* m : {"drop_rate", "corrupt_rate", "seed", "break_ms"})
            if (r.contains(m))
                throw ControlError(std::string("link \"usb\" takes only \"state\", not \"") + m +
                                   "\"");
        if (!c.plugged) throw ControlError("link \"usb\" needs \"state\"");
        return c;
    }
    if (r.contains("drop_rate")) c.drop_rate = rate(r, "drop_rate");
    if (r.contains("corrupt_rate")) c.corrupt_rate = rate(r, "corrupt_rate");
    if (r.contains("seed")) {
        const json& s = r["seed"];
        if (!s.is_number_unsigned() && !(s.is_number_integer() && s.get<std::int64_t>() >= 0))
            throw ControlError("\"seed\" must be a whole number from 0 to 2^64-1");
        c.seed = s.get<std::uint64_t>();
    }
    if (r.contains("break_ms")) {
        const double ms = require_number(r, "break_ms");
        if (!(ms > 0 && ms <= kMaxBreakMs))
            throw ControlError("\"break_ms\" must be above 0 and at most 10000");
        c.break_ms = ms;
    }
    if (!c.plugged && !c.rates() && !c.break_ms)
        throw ControlError("link needs one of: state, drop_rate, corrupt_rate, seed, break_ms");
    return c;
}

json describe_faults(const LineFaults& f) {
    return {{"state", f.plugged() ? "plugged" : "unplugged"},
            {"drop_rate", f.drop_rate()},
            {"corrupt_rate", f.corrupt_rate()},
            {"seed", f.seed()},
            {"dropped", f.dropped()},
            {"corrupted", f.corrupted()}};
}

void apply_serial_change(LineFaults& f, const LinkChange& c) {
    if (c.plugged) f.set_plugged(*c.plugged);
    if (c.rates())
        f.set_rates(c.drop_rate.value_or(f.drop_rate()), c.corrupt_rate.value_or(f.corrupt_rate()),
                    c.seed.value_or(f.seed()));
}

} // namespace sim
