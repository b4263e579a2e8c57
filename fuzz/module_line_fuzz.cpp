// Feeds arbitrary lines from a module to the controller's module-line
// scanner. The line sits in a buffer of exactly its size, so reading or
// writing past its zero byte is caught by the sanitizer; the recording fake
// formats every text it is given to its end. Scanning the same line twice
// must call the same operations with the same arguments: the scanner keeps
// no state between lines and reads nothing it did not write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Backend_server.hpp"
#include "module_recording_ops.hpp"
#include "scan_copy.hpp"

namespace {

ModuleRecordingOps scan(const std::uint8_t* data, std::size_t size) {
    return scan_copy<ModuleRecordingOps>(
        data, size, [](auto& ops, char* line) { controller7k::Backend_server_scan(ops, 3, line); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 127) return -1; // the receive path's longest line
    const ModuleRecordingOps a = scan(data, size);
    const ModuleRecordingOps b = scan(data, size);
    if (a.count != b.count || std::memcmp(a.calls, b.calls, sizeof a.calls) != 0) std::abort();
    return 0;
}
