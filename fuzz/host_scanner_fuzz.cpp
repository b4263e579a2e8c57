// Feeds arbitrary lines to a controller's host command scanner and its mode
// scanners; each controller's scanner build makes a target of its own.
// Each line sits in a buffer of exactly its size (at most 127 bytes and its
// zero, as the receive path delivers it), so a scanner that reads or writes
// past it is caught by the sanitizer; the recording operations read every
// text they are given up to its zero byte. Every call must name the port
// that scanned, and scanning the same line twice must make the same calls:
// the scanners keep no state between lines and read nothing they did not set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controller_ns.hpp"
#include "qV_Commands_modes.hpp"
#include "qV_Commands_server.hpp"
#include "recording_ops.hpp"
#include "scan_copy.hpp"

namespace {

using Scan = void (*)(RecordingOps&, RecordingOps::Port, char*);

void scan_twice(Scan scan, const std::uint8_t* data, std::size_t size) {
    auto at_port = [scan](RecordingOps& ops, char* line) { scan(ops, RecordingOps::kPort, line); };
    const RecordingOps a = scan_copy<RecordingOps>(data, size, at_port);
    const RecordingOps b = scan_copy<RecordingOps>(data, size, at_port);
    if (a.foreign_ports != 0 || a.calls != b.calls) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 127) return -1;
    scan_twice([](RecordingOps& o, int p, char* l) { QV_CONTROLLER_NS::scan(o, p, l); }, data,
               size);
    scan_twice([](RecordingOps& o, int p, char* l) { QV_CONTROLLER_NS::Monitor_scan(o, p, l); },
               data, size);
    scan_twice([](RecordingOps& o, int p, char* l) { QV_CONTROLLER_NS::Diag_scan(o, p, l); }, data,
               size);
    return 0;
}
