// The `link` request: faults on the links of a controller, for tests of how
// the instrument and a host program behave when a cable fails. Serial links
// are unplugged and plugged, lose or garble bytes at a seeded rate, or carry
// a line break towards the controller; the USB cable is pulled and plugged
// again. The faults act where a link meets the controller's chip and last
// across power cycles. Either controller machine serves (it offers
// line_faults, line_break, set_usb_plugged, usb_plugged and powered).
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "control/control_dispatcher.hpp"
#include "sim/line_faults.hpp"

namespace sim {

// One serial link of the controller, by its name on the control socket.
template <class Serial>
struct LinkName {
    const char* name;
    Serial port;
};

// The longest line break a request may ask for.
inline constexpr double kMaxBreakMs = 10'000;

// What a request asks of one link, checked before anything changes.
struct LinkChange {
    std::optional<bool> plugged;
    std::optional<double> drop_rate;
    std::optional<double> corrupt_rate;
    std::optional<std::uint64_t> seed;
    std::optional<double> break_ms;
    bool rates() const { return drop_rate || corrupt_rate || seed; }
};
LinkChange parse_link_change(const nlohmann::json& r, bool usb);
nlohmann::json describe_faults(const LineFaults& f);
// Applies the serial members of a change (all but a break).
void apply_serial_change(LineFaults& f, const LinkChange& c);
inline constexpr const char* kLinkSummary =
    "faults on a link of the controller: {\"link\": L, \"state\": \"unplugged\"|\"plugged\"}, "
    "{\"link\": L, \"drop_rate\": P, \"corrupt_rate\": P, \"seed\": S} (each byte crossing "
    "the link in either direction is lost with probability drop_rate or has one bit flipped "
    "with probability corrupt_rate, 0 to 1, drawn from a generator started at seed, a whole "
    "number; a member left out keeps its value), {\"link\": L, \"break_ms\": N} (the far end "
    "holds the controller's receive line low for N virtual ms, up to 10000: the chip reads one "
    "zero frame, then nothing until the line is idle). L: a serial link (\"v24\", \"pod\", and "
    "on the qV-7160 \"chan-a\"..\"chan-d\") or \"usb\" (state only: pulled, the USB ports hang "
    "up; plugged, the host enumerates the device again and the ports come back on fresh "
    "terminals). The faults last across power cycles; status lists every link under \"links\"";

template <class Machine, class Serial>
class LinkControl {
  public:
    // `usb_cable`: tells the USB host ports the cable was pulled or plugged.
    LinkControl(Machine& m, std::vector<LinkName<Serial>> links,
                std::function<void(bool plugged)> usb_cable)
        : m_(m), links_(std::move(links)), usb_cable_(std::move(usb_cable)) {}

    void add_request(ControlDispatcher& d) {
        d.add(
            "link", kLinkSummary, [this](const nlohmann::json& r) { return handle(r); },
            std::vector<std::string>{"link", "state", "drop_rate", "corrupt_rate", "seed",
                                     "break_ms"});
    }

    nlohmann::json status() const {
        nlohmann::json s = nlohmann::json::object();
        for (const auto& l : links_) s[l.name] = describe_faults(m_.line_faults(l.port));
        s["usb"] = {{"state", m_.usb_plugged() ? "plugged" : "unplugged"}};
        return s;
    }

  private:
    nlohmann::json handle(const nlohmann::json& r) {
        const std::string name = require_string(r, "link");
        if (name == "usb") {
            const LinkChange c = parse_link_change(r, true);
            if (*c.plugged != m_.usb_plugged()) {
                m_.set_usb_plugged(*c.plugged);
                usb_cable_(*c.plugged);
            }
            return {{"link", name}, {"state", *c.plugged ? "plugged" : "unplugged"}};
        }
        const LinkName<Serial>* link = find(name);
        if (link == nullptr) throw ControlError("unknown link \"" + name + "\" (" + names() + ")");
        const LinkChange c = parse_link_change(r, false);
        LineFaults& f = m_.line_faults(link->port);
        if (c.break_ms) {
            if (!m_.powered()) throw ControlError("the controller is powered off");
            if (!(c.plugged.value_or(f.plugged())))
                throw ControlError("link \"" + name + "\" is unplugged: nothing reaches the line");
        }
        apply_serial_change(f, c);
        if (c.break_ms)
            m_.line_break(link->port, static_cast<Nanos>(std::llround(*c.break_ms * 1e6)));
        nlohmann::json out = describe_faults(f);
        out["link"] = name;
        return out;
    }

    const LinkName<Serial>* find(const std::string& name) const {
        for (const auto& l : links_)
            if (name == l.name) return &l;
        return nullptr;
    }
    std::string names() const {
        std::string s;
        for (const auto& l : links_) s += std::string("\"") + l.name + "\", ";
        return s + "\"usb\"";
    }

    Machine& m_;
    std::vector<LinkName<Serial>> links_;
    std::function<void(bool)> usb_cable_;
};

} // namespace sim
