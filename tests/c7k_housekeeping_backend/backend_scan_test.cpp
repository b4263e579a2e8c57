// The module line scanner on its own: which operations a module line calls,
// with which arguments, and what it ignores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Backend_server.hpp"
#include "module_recording_ops.hpp"

namespace {

constexpr int kChanC = 3;

// Scans a copy of the line in a buffer of exactly its size, so that reading
// past its zero byte is caught by the address sanitizer.
std::vector<std::string> calls_for(const std::string& line) {
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    ModuleRecordingOps ops;
    controller7k::Backend_server_scan(ops, kChanC, buffer.data());
    return {ops.calls, ops.calls + ops.count};
}

struct Case {
    const char* line;
    std::vector<std::string> calls;
};

class ModuleLine : public ::testing::TestWithParam<Case> {};

TEST_P(ModuleLine, CallsExactlyItsOperations) {
    EXPECT_EQ(calls_for(GetParam().line), GetParam().calls) << "line: " << GetParam().line;
}

using Calls = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Table, ModuleLine,
    ::testing::Values(
        // Switching and trigger status.
        Case{"TAN\r", {"3 ttl A N"}}, Case{"THF\r", {"3 ttl H F"}}, Case{"CAN\r", {"3 chan A N"}},
        Case{"CNF", {"3 chan N F"}}, Case{"TANTBN\r", {"3 ttl A N", "3 ttl B N"}},
        Case{" \tCDN\r\n\r\nCEF", {"3 chan D N", "3 chan E F"}},
        // The module's status line carries level digits and is not "C" x o.
        Case{"CA050N\r", {}}, Case{"CSSASN050EXF020\r", {}},
        // No letter yet: only the fan request is understood.
        Case{"C?N T?F\r", {}}, Case{"F?N\r", {"3 fan ? N"}}, Case{"FAN\r", {"3 fan A N"}},
        Case{"FNF\r", {"3 fan N F"}}, Case{"FSN\r", {}},
        // Measurements: the number is cut behind its digits, which takes
        // the byte behind them.
        Case{"TLA=300\r", {"3 temp A L [300]"}}, Case{"TL?=300\r", {}},
        Case{"TPB=12 TSC=7\r", {"3 temp B P [12]", "3 temp C S [7]"}},
        Case{"TVD=1234", {"3 volts D [1234]"}}, Case{"TLA=300TBN", {"3 temp A L [300]"}},
        Case{"TLA=\r", {}}, Case{"TEA=300\r", {}}, Case{"TSS=300\r", {}},
        // Texts to the line end.
        Case{"XFW_BAK:B=1.0.250\r", {"3 store 18 [B=1.0.250]"}}, Case{"XFW_BAK:E=1.0\r", {}},
        Case{"XHW_BAK=1.0\r", {}}, Case{"FUNC:A:sine 5\rCBN", {"3 func A [sine 5]", "3 chan B N"}},
        // Requests of a module.
        Case{"XREAD\r", {"3 report 0x30"}}, Case{"CSS?\r", {"3 css report"}},
        // A message cut short by the end of the line is lost.
        Case{"XFW_BAK:B=", {}}, Case{"TA", {}}, Case{"", {}}));

} // namespace
