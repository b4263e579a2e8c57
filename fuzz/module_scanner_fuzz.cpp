// Feeds arbitrary lines to the module's command scanner (what the controller
// sends a module) through the recording fake, which formats every text it is
// given to its end. The line sits in a buffer of exactly its size (at most
// 59 bytes and a zero, as the Comms task hands it over), so reading or
// writing past it is caught by the sanitizer; scanning it twice must make
// the same calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "command_recording_ops.hpp"
#include "qV_Commands_module.hpp"
#include "scan_copy.hpp"

namespace {

CommandRecordingOps scan(const std::uint8_t* data, std::size_t size) {
    return scan_copy<CommandRecordingOps>(
        data, size, [](auto& ops, char* line) { backend::scan(ops, 0, line); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 59) return -1;
    const CommandRecordingOps a = scan(data, size);
    const CommandRecordingOps b = scan(data, size);
    if (a.count != b.count || std::memcmp(a.calls, b.calls, sizeof a.calls) != 0) std::abort();
    return 0;
}
