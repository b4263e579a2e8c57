// The trigger input: an edge on PF0 makes the selected channels follow its
// level, and the next Housekeeping pass tells the live ports.
#include <gtest/gtest.h>

#include "c5x_fixture.hpp"

namespace c5x_test {
namespace {

class C5xTrigger : public C5x {
  protected:
    void edge(bool high) {
        m.set_trigger_input(high);
        m.world().settle();
    }
    bool on(int ch) { return m.channel(ch).enabled; }
};

TEST_F(C5xTrigger, SelectedChannelsFollowTheLevel) {
    m.hold_sink_reading(0, 130); // inside the window: the regulation keeps the wiper still
    ask("CAS");
    ask("CCS");
    forget();
    edge(true);
    // Switched at the edge, before any task of lower priority has run.
    EXPECT_TRUE(on(0));
    EXPECT_FALSE(on(1));
    EXPECT_TRUE(on(2));
    EXPECT_EQ(c().drive.TTL_LEDs_Ready, 0x4000 | 0x1000);
    settle(110 * kMillisecond);
    EXPECT_EQ(pod_text(), "CSSASN010BXF010CSN010\r\n");
    EXPECT_EQ(usb_text(), ""); // CDC A is not live
    EXPECT_EQ(c().drive.TTL_LEDs_On, 0x4000 | 0x1000);
    EXPECT_EQ(m.channel(0).digipot, 115); // the level's wiper, written by the SPI task
    edge(false);
    EXPECT_FALSE(on(0));
    EXPECT_FALSE(on(2));
    settle(110 * kMillisecond);
    EXPECT_EQ(pod_text(), "CSSASF010BXF010CSF010\r\n");
    EXPECT_EQ(m.channel(0).digipot, 250); // the 100 % entry
    EXPECT_EQ(c().drive.TTL_LEDs_On, 0);
}

TEST_F(C5xTrigger, WhatTheEdgesLeaveAlone) {
    // Not selected: a rising edge leaves B off, a falling one leaves it on
    // (with option 3 off, switching on does not select).
    ask("OPTION:3=OFF");
    edge(true);
    EXPECT_FALSE(on(1));
    edge(false);
    ask("CBN");
    edge(true);
    edge(false);
    EXPECT_TRUE(on(1));
    // Selected at level 0: not switched on.
    ask("CAS");
    ask("CAI0");
    edge(true);
    EXPECT_FALSE(on(0));
    EXPECT_FALSE(c().drive.Channel_data[0].flags & controller5x::chan_flag::on);
    // The same level again is no edge: C, selected and lit by command, stays on.
    ask("CCS");
    ask("CCN");
    edge(true);
    EXPECT_TRUE(on(2));
}

TEST_F(C5xTrigger, ABurstOfEdgesGivesOneReportWithTheLastState) {
    ask("CAS");
    forget();
    for (int n = 0; n < 5; ++n) {
        edge(true);
        m.run_for(3 * kMillisecond);
        edge(false);
        m.run_for(3 * kMillisecond);
    }
    edge(true);
    EXPECT_TRUE(on(0));
    settle(110 * kMillisecond);
    EXPECT_EQ(pod_text(), "CSSASN010BXF010CXF010\r\n");
    settle(200 * kMillisecond);
    EXPECT_EQ(pod_text(), "");
}

TEST_F(C5xTrigger, AHighLevelAtPowerUpIsNoEdge) {
    ask("CAS"); // stored: A comes back selected
    ASSERT_TRUE(m.run_until([&] { return !m.writes_pending(); }, 5 * kSecond));
    edge(true);
    ASSERT_TRUE(on(0));
    m.power_cycle();
    start();
    ASSERT_TRUE(c().drive.Channel_data[0].flags & controller5x::chan_flag::selected);
    EXPECT_TRUE(m.trigger_input());
    EXPECT_FALSE(on(0));
    // The input still works once the image runs: low, then high again.
    edge(false);
    edge(true);
    EXPECT_TRUE(on(0));
}

} // namespace
} // namespace c5x_test
