// How a variant describes its serial ports, the monitor's letters and its
// models; each controller's variant.hpp lists its own.
#pragma once
#include "controller_image.hpp"
#include <cstddef>
#include <cstdint>

namespace QV_CONTROLLER_NS {

// One USART of the port set, in the order the ports are initialised.
struct UsartPortInfo {
    const char* label;
    const char* rx_name;
    const char* tx_name;
    std::uint16_t rx_size;
    std::uint16_t tx_size;
    std::uint8_t comms_bit; // bit in comms_events (and irq_events)
    std::uint16_t port_bit;
    const char* init_log;
};

template <std::size_t N>
constexpr std::size_t ring_bytes(const UsartPortInfo (&ports)[N]) {
    std::size_t n = 0;
    for (const UsartPortInfo& u : ports) n += u.rx_size + u.tx_size;
    return n;
}

// The letters of the monitor's show/hide commands: a port bit each, and S
// for the syslog.
struct MonitorTag {
    char letter;
    std::uint16_t bit;
};

// A model the controller can be: its letter in the stored data and the
// line "XMODEL" answers.
struct ModelName {
    char letter;
    const char* line;
};

} // namespace QV_CONTROLLER_NS
