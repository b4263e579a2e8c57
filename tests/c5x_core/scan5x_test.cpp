// The three-channel host scanner over the recording operations: its own
// commands reach their operations, and the four-channel commands it lacks
// are read whole without a call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_grammar/host_operations5x.hpp"
#include "host_line_scan.hpp"
#include "qV_Commands_server.hpp"
#include "recording_ops.hpp"

namespace {

static_assert(controller5x::Host5xOperations<RecordingOps>,
              "the recording fake has every operation of the three-channel scanner");

using Calls = std::vector<std::string>;

Calls scanned(const std::string& line) {
    return scan_host_line([](RecordingOps& ops, RecordingOps::Port port,
                             char* l) { controller5x::scan(ops, port, l); },
                          line)
        .calls;
}

TEST(Host5xScan, OwnSharedAndAbsentCommands) {
    const struct {
        std::string line;
        Calls calls;
    } cases[] = {
        {"CSX\r", {"exit_simultaneous()"}},
        {"CAN\r", {"set_chan_on(A)"}},
        {"CCF\r", {"set_chan_off(C)"}},
        {"XSETLAM:B=5:LAMP\r", {"set_LAM(B,5:LAMP\\r)"}},
        {"XSETLAM:A=12\r", {"set_LAM(A,12\\r)"}},
        // Commands of the four-channel controller: read whole, no call.
        {"XPOS:C?\r", {}},
        {"PRESET:3\r", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(scanned(c.line), c.calls);
    }
}

} // namespace
