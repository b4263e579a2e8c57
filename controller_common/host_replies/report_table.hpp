// The report engine both controllers run: `report` (port, codes) sends, in
// the order of the controller's table, the group of lines of every code
// that is set. The table (codes and line groups) is the controller's; the
// order and the sending are here.
#pragma once
#include "controller_image.hpp"
#include <cstddef>
#include <cstdint>

#include "port.hpp"

namespace QV_CONTROLLER_NS::host_replies {

template <class Line>
struct ReportEntry {
    std::uint32_t code;
    Line line;
};

// Every code of a table names its own group of lines, so no group is sent
// twice for one call.
template <class Line, std::size_t N>
constexpr bool codes_disjoint(const ReportEntry<Line> (&table)[N]) {
    std::uint32_t seen = 0;
    for (const ReportEntry<Line>& e : table) {
        if ((seen & e.code) != 0) return false;
        seen |= e.code;
    }
    return true;
}

// `emit` (port, line) sends one group.
template <class Line, std::size_t N, class Emit>
void send_report(Port port, std::uint32_t codes, const ReportEntry<Line> (&table)[N], Emit emit) {
    if (port == nullptr) return;
    for (const ReportEntry<Line>& e : table)
        if ((codes & e.code) != 0) emit(port, e.line);
}

} // namespace QV_CONTROLLER_NS::host_replies
