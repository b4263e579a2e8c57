// Host commands typed on the real serial ports of a booted controller, end to
// end: receive ring, Comms task, scanner, channel model, reports, wires.
#include "machine_fixture.hpp"

namespace c7k_test {
namespace {

// Each test types host commands on a simulated serial port and compares the text that leaves on
// V24, the pod and the channel wires. type() sends a line, runs 150 ms of simulated time and
// returns what has come out since the previous look. Settings persist between calls within a test,
// so later lines build on earlier ones.
class Scenario : public MachineTest {
  protected:
    // Types a line on a port and waits long enough for every answer.
    Seen type(C7kSerial s, const char* line) {
        m.peer(s).send(line);
        m.run_for(150 * sim::kMillisecond);
        return seen();
    }
};

TEST_F(Scenario, SwitchingOnFromV24ReachesV24PodAndModule) {
    const Seen s = type(C7kSerial::v24, "CAN\r\n");
    EXPECT_EQ(s.v24, Lines{"CA020N"});
    EXPECT_EQ(s.pod, Lines{"CSSASN020"});
    EXPECT_EQ(s.chan[0], Lines{"CSSASN020EXF020"});
}

TEST_F(Scenario, CssCommandFromThePodAnswersWithTheFullLine) {
    const Seen s = type(C7kSerial::pod, "CSSASN050BXF020\r");
    // The command names only A and B, yet the answer also lists C and D at their unchanged 020.
    EXPECT_EQ(s.pod, Lines{"CSSASN050BXF020CXF020DXF020"});
    // V24 hears nothing of a pod command here; LiveReportingOnV24 shows XLIVE=YES changing that.
    EXPECT_TRUE(s.v24.empty());
    EXPECT_EQ(s.chan[0], Lines{"CSSASN050EXF020"});
    EXPECT_EQ(s.chan[1], Lines{"CSSBXF020FXF020"});
}

TEST_F(Scenario, PreferenceChangesTheFormOfQueries) {
    EXPECT_EQ(type(C7kSerial::v24, "CAI50\r").v24, Lines{"CA050F"});
    EXPECT_EQ(type(C7kSerial::v24, "CA?\r").v24, Lines{"CA050F"});
    EXPECT_EQ(type(C7kSerial::v24, "PREF:CSS\r").v24, Lines{"PREFER CSS"});
    EXPECT_EQ(type(C7kSerial::v24, "CA?\r").v24, Lines{"CSSAXF050"});
    EXPECT_EQ(type(C7kSerial::v24, "C?\r").v24, Lines{"CSSAXF050BXF020CXF020DXF020"});
}

TEST_F(Scenario, GroupStepFromThePodKeepsRatios) {
    type(C7kSerial::pod, "CAI50 CBI25 CCI0 CDI0\r");
    const Seen s = type(C7kSerial::pod, "CS+\r");
    // A goes from 50 to 51, so B becomes 25 * 51 / 50 = 25.5, reported as 026. Channels at zero
    // stay at zero, which a plain +1 would not give.
    EXPECT_EQ(s.pod, (Lines{"CSSAXF051", "CSSBXF026", "CSSCXF000", "CSSDXF000"}));
}

TEST_F(Scenario, LiveReportingOnV24) {
    EXPECT_EQ(type(C7kSerial::v24, "XLIVE=YES\r").v24, Lines{"XLIVE=YES"});
    const Seen s = type(C7kSerial::pod, "CBN\r");
    EXPECT_EQ(s.v24, Lines{"CB020N"});
    EXPECT_EQ(s.pod, Lines{"CSSBSN020"});
}

TEST_F(Scenario, OptionQueries) {
    EXPECT_EQ(type(C7kSerial::v24, "OPTION:3?\r").v24, Lines{"OPTION:3=ON"});
    EXPECT_EQ(type(C7kSerial::v24, "OPTION:0?\r").v24, Lines{"OPTION:0=OFF"});
    EXPECT_EQ(type(C7kSerial::v24, "OPTION:7?\r").v24, Lines{"OPTION:7=OFF"});
}

TEST_F(Scenario, DisplayAndModeQueries) {
    EXPECT_EQ(type(C7kSerial::v24, "V?\r").v24, (Lines{"VBL005", "VCN040"}));
    EXPECT_TRUE(type(C7kSerial::v24, "MODE\r").v24.empty());
}

} // namespace
} // namespace c7k_test
