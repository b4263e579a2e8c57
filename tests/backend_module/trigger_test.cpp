// Trigger edges switch the drive in the interrupt, at the edge's own virtual
// instant; one trigger status line follows a burst after the hold-off.
#include <vector>

#include "module_fixture.hpp"

namespace backend_test {
namespace {

using namespace backend;

// Fixture for trigger edges. Tests write level, flags and letter straight into the channel state,
// move a trigger line with set_trigger, then compare the modelled output (drive) with the
// firmware's own flag (on).
class Triggers : public Module {
  protected:
    void SetUp() override {
        Module::SetUp();
        type("CAF\r"); // the search left the drive enabled; start from off
        rig.m.peer().take_text();
    }
    bool drive() { return rig.m.outputs().led_drive; }
    bool on() { return (ch().flags & CH_LED_ON) != 0; }
};

TEST_F(Triggers, EdgesSwitchTheDriveAtOnce) {
    struct Edge {
        int line;
        bool level;
        bool drive; // right after the edge, before any time passes
    };
    struct Case {
        const char* name;
        std::uint8_t level;
        bool selected;
        std::vector<Edge> edges;
    };
    const Case cases[] = {
        {"line 1 follows at level 50", 50, false, {{1, true, true}, {1, false, false}}},
        {"line 1 at level 0 switches nothing on", 0, false, {{1, true, false}, {1, false, false}}},
        {"line 2 needs the selection", 50, false, {{2, true, false}}},
        {"line 2 selected follows", 50, true, {{2, true, true}, {2, false, false}}},
        {"line 2 low switches off what line 1 lit",
         50,
         false,
         {{1, true, true}, {2, true, true}, {2, false, false}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ch().LED_level = k.level;
        // Assigning the whole word also clears CH_LED_ON, so each case starts with the flag off
        // whatever the previous one left.
        ch().flags = k.selected ? CH_LED_SEL : 0;
        for (const Edge& e : k.edges) {
            rig.m.set_trigger(e.line, e.level);
            // No virtual time runs between the edge and these checks, so switching done later by a
            // task would fail here.
            EXPECT_EQ(drive(), e.drive) << "line " << e.line << (e.level ? " high" : " low");
            EXPECT_EQ(on(), e.drive);
        }
        rig.m.set_trigger(1, false);
        rig.m.set_trigger(2, false);
        rig.world.run_for(100 * kMillisecond);
        rig.m.peer().take_text();
    }
}

TEST_F(Triggers, OneStatusLineAHoldOffAfterTheFirstEdgeOfABurst) {
    struct Case {
        const char* name;
        std::uint8_t level;
        int edges; // alternating high and low on line 1, 2 ms apart
        const char* line;
    };
    const Case cases[] = {
        {"high at level 50", 50, 1, "TAN"},
        {"high at level 0: nothing switched, yet reported", 0, 1, "TAF"},
        {"ten edges ending low", 50, 10, "TAF"},
        {"nine edges ending high", 50, 9, "TAN"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ch().LED_level = k.level;
        ch().LED_chan = 'A';
        const sim::Nanos first = rig.world.now();
        for (int n = 0; n < k.edges; ++n) {
            // Even n is high: ten edges end at n = 9, low (TAF), nine end at n = 8, high (TAN).
            rig.m.set_trigger(1, n % 2 == 0);
            rig.world.run_for(2 * kMillisecond);
        }
        rig.world.run_for(200 * kMillisecond);
        const std::vector<sim::Peer::Line> lines = rig.m.peer().take_lines();
        std::vector<sim::Peer::Line> status;
        // Lines come without their line end, so it is put back for the measurement check.
        for (const auto& l : lines)
            if (!ModuleRig::is_measurement(l.text + "\n")) status.push_back(l);
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0].text, k.line);
        // 50 Ticker passes of 1 ms, then four bytes on the wire.
        EXPECT_GE(status[0].end - first, 49 * kMillisecond);
        // The upper bound shows that later edges do not restart the hold-off: the tenth edge comes
        // 18 ms after the first, so a restart would put the line at 68 ms or later.
        EXPECT_LE(status[0].end - first, 52 * kMillisecond);
        rig.m.set_trigger(1, false);
        rig.world.run_for(100 * kMillisecond);
        rig.m.peer().take_text();
    }
}

TEST_F(Triggers, ArmingCommandsChangeNothing) {
    ch().LED_level = 50;
    EXPECT_EQ(type("AA+\r"), "");
    rig.m.set_trigger(1, true);
    EXPECT_TRUE(drive());
    rig.m.set_trigger(1, false);
    EXPECT_FALSE(drive()) << "a falling edge still switches off";
}

TEST_F(Triggers, NoStatusLineBeforeTheModuleKnowsItsLetter) {
    ch().LED_chan = '?';
    ch().LED_level = 50;
    rig.m.set_trigger(1, true);
    // Four times the hold-off, so a status line would have arrived by now; the drive must still
    // have switched.
    rig.world.run_for(200 * kMillisecond);
    EXPECT_TRUE(drive());
    EXPECT_EQ(ModuleRig::without_measurements(rig.m.peer().take_text()), "");
}

} // namespace
} // namespace backend_test
