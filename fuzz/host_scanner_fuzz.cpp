// Feeds arbitrary lines to a controller's host command scanner and its mode
// scanners; each controller's scanner build makes a target of its own.
// The tests' recording operations read every text they are given up to its
// zero byte, so a scanner that hands out a pointer past the line is caught by
// the sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "controller_ns.hpp"
#include "qV_Commands_modes.hpp"
#include "qV_Commands_server.hpp"
#include "recording_ops.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A line as the receive path delivers it: at most 127 bytes, zero terminated.
    char line[128];
    const std::size_t n = size < sizeof line - 1 ? size : sizeof line - 1;
    std::memcpy(line, data, n);
    line[n] = '\0';
    RecordingOps ops;
    char copy[128];
    std::memcpy(copy, line, sizeof line);
    QV_CONTROLLER_NS::scan(ops, RecordingOps::kPort, copy);
    QV_CONTROLLER_NS::Monitor_scan(ops, RecordingOps::kPort, line);
    QV_CONTROLLER_NS::Diag_scan(ops, RecordingOps::kPort, line);
    return 0;
}
