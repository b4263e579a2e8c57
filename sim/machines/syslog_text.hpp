// A controller image's syslog ring as text, oldest first, read without
// taking anything out of it.
#pragma once
#include <cstdint>
#include <string>

#include "velk/fifo.hpp"

namespace sim {

template <class Diag>
std::string syslog_text_of(Diag& diag) {
    char text[Diag::kSyslogSize + 1];
    const std::uint16_t n = velk::fifo_copy(&diag.syslog_fifo, text, sizeof text);
    return std::string(text, n);
}

} // namespace sim
