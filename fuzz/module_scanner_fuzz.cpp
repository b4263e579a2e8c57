// Feeds arbitrary lines to the module command scanner through the recording
// fake, which formats every text it is given to its end, so a scanner that
// hands out a pointer past the line is caught by the sanitizer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "command_recording_ops.hpp"
#include "qV_Commands_module.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A line as the Comms task hands it over: at most 59 bytes and a zero.
    std::vector<char> line(data, data + (size > 59 ? 59 : size));
    line.push_back('\0');
    CommandRecordingOps ops;
    backend::scan(ops, 0, line.data());
    return 0;
}
