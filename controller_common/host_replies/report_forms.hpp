// Which port takes a channel's state in which form, live reporting and the
// telemetry subscriptions, alike on both controllers. The two report-form
// sets (`cx_ports`, `css_ports`) are stored fields of each controller, of
// the width its stored data give them; the rules are here, once.
#pragma once
#include "controller_image.hpp"
#include <cstdint>

#include "port.hpp"
#include "ports/ports.hpp"
#include QV_CONTROLLER_VARIANT
#include "velk/stream_io.hpp"

namespace QV_CONTROLLER_NS::host_replies {

// "PREF:" text. "CS" moves the requester's port into the CSS set, "CX"
// into the CX set, each with its answer; any other byte after the "C"
// changes nothing and answers nothing. Whenever the text starts with "C",
// both sets are scheduled (`schedule` (cx_ports, css_ports)).
template <class Mask, class Schedule>
void set_preference(Ports& ports, Port port, const char* text, Mask& cx_ports, Mask& css_ports,
                    Schedule schedule) {
    if (text == nullptr || text[0] != 'C') return;
    const auto bit = static_cast<Mask>(ports.stream_to_ID(port));
    if (text[1] == 'S') {
        css_ports = static_cast<Mask>(css_ports | bit);
        cx_ports = static_cast<Mask>(cx_ports & ~bit);
        if (port != nullptr) velk::stream_tx_puts(port, "PREFER CSS\n");
    } else if (text[1] == 'X') {
        cx_ports = static_cast<Mask>(cx_ports | bit);
        css_ports = static_cast<Mask>(css_ports & ~bit);
        if (port != nullptr) velk::stream_tx_puts(port, "PREFER CX\n");
    }
    schedule(cx_ports, css_ports);
}

// One channel's state announced: the requester gets exactly one line in
// its preferred form, every live host port one line in its own.
template <class Mask>
void send_in_both_forms(Ports& ports, Port port, Mask cx_ports, Mask css_ports, const char* cx_line,
                        const char* css_line) {
    const std::uint16_t b = ports.stream_to_ID(port);
    const auto cx_live = static_cast<std::uint16_t>(cx_ports & Variant::kHostPorts);
    const auto css_live = static_cast<std::uint16_t>(css_ports & Variant::kHostPorts);
    if ((b & cx_ports) != 0) {
        ports.multicast_puts(b, cx_live, cx_line);
        ports.multicast_puts(0, css_live, css_line);
    } else {
        ports.multicast_puts(0, cx_live, cx_line);
        ports.multicast_puts(b, css_live, css_line);
    }
}

// "XLIVE=YES", "XLIVE=NO": the requester's port joins or leaves live
// reporting; the caller then answers with the live line.
inline void set_live(Ports& ports, Port port, int on) {
    const std::uint16_t b = ports.stream_to_ID(port);
    std::uint16_t& live = ports.live_reporting;
    live = on != 0 ? static_cast<std::uint16_t>(live | b) : static_cast<std::uint16_t>(live & ~b);
}

inline const char* live_line(const Ports& ports, Port port) {
    return (ports.stream_to_ID(port) & ports.live_reporting) != 0 ? "XLIVE=YES\n" : "XLIVE=NO\n";
}

// The ports that take the periodic temperature and voltage lines.
struct TelemetrySets {
    std::uint16_t& temps;
    std::uint16_t& volts;
};

// "T?" and "TX": the requester joins or leaves both sets. Joining echoes
// "T?" to the requester and asks every live module to measure; the modules
// are told "TX" once nobody is subscribed. A controller without modules
// (`Variant::kModulePorts` empty) echoes to the requester only.
inline void telemetry(Ports& ports, Port port, int on, TelemetrySets sets) {
    const std::uint16_t b = ports.stream_to_ID(port);
    if (on != 0) {
        sets.temps = static_cast<std::uint16_t>(sets.temps | b);
        sets.volts = static_cast<std::uint16_t>(sets.volts | b);
        ports.multicast_puts(b, Variant::kModulePorts, "T?\n");
    } else {
        sets.temps = static_cast<std::uint16_t>(sets.temps & ~b);
        sets.volts = static_cast<std::uint16_t>(sets.volts & ~b);
        if (sets.temps == 0 && sets.volts == 0)
            ports.multicast_puts(0, Variant::kModulePorts, "TX\n");
    }
}

} // namespace QV_CONTROLLER_NS::host_replies
