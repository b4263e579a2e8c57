// The traffic copy and the two mode parsers, seen from USB hosts. The mode
// keywords of both parsers are checked on both controllers in
// tests/controllers_shared.
#include "core_fixture.hpp"

namespace c7k_core_test {
namespace {

using controller7k::kDiagnostics;
using controller7k::kMonitor;
using controller7k::kNormal;

constexpr const char* kWelcome = "Velkorn Quorvane\r\nHello, pleased to meet you.\r\n";
constexpr const char* kBadTag = "? -- Valid tags are [ABCDPSUVW]\r\n";
constexpr const char* kDiagHelp =
    "Monitor comms streams by:\r\nSHOW:P to show Pod comms\r\nSHOW:S to show Syslog\r\n"
    "SHOW:U to show USB A comms\r\nSHOW:V to show V24 comms\r\nSHOW:W to show USB B comms\r\n"
    "Hide:[PSUVW] to stop monitoring\r\n(You can't monitor yourself)\r\n";

class Monitor : public CoreMachine {};

TEST_F(Monitor, ShowUCopiesWhatCdcAReceivesAndSends) {
    diag_on_cdc_b();
    usb_type(kUsbB, "SHOW:U\r");
    EXPECT_EQ(usb_text(kUsbB), "");
    // The line keeps the CR its LF became; a CR is sent as it is.
    usb_type(kUsbA, "X\n");
    EXPECT_EQ(usb_text(kUsbB), "<-- CDC A  X\r");
    usb_type(kUsbA, "CA?\n");
    EXPECT_EQ(usb_text(kUsbA), "CA020F\r\n");
    EXPECT_EQ(usb_text(kUsbB), "<-- CDC A  CA?\r--> CDC A  CA020F\r\n");
    // HIDE stops it.
    usb_type(kUsbB, "HIDE:U\r");
    usb_type(kUsbA, "CA?\n");
    EXPECT_EQ(usb_text(kUsbA), "CA020F\r\n");
    EXPECT_EQ(usb_text(kUsbB), "");
}

TEST_F(Monitor, ALongCopyIsCutTo99Characters) {
    diag_on_cdc_b();
    usb_type(kUsbB, "SHOW:U\r");
    const std::string line(100, 'Z');
    usb_type(kUsbA, line + "\r");
    EXPECT_EQ(usb_text(kUsbB), ("<-- CDC A  " + line).substr(0, 99));
}

TEST_F(Monitor, ShowAndHideTakeOnlyKnownTags) {
    struct Case {
        const char* line;
        const char* answer;
        std::uint16_t filter; // after the line, from an empty filter
    };
    const Case cases[] = {
        {"SHOW:Q\r", kBadTag, 0},        {"SHOW:q\r", kBadTag, 0},     {"SHOW:u\r", kBadTag, 0},
        {"HIDE:Q\r", kBadTag, 0},        {"SHOW:1\r", "", 0},          {"SHOW:U\r", "", 64},
        {"SHOW:S\r", "", 0x100},         {"SHOW:A SHOW:W\r", "", 129}, {"XSHOW:PSHOW:V\r", "", 48},
        {"SHOW:Z SHOW:D\r", kBadTag, 8},
    };
    diag_on_cdc_b();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        c().diag.diag_filter = 0;
        usb_type(kUsbB, k.line);
        EXPECT_EQ(usb_text(kUsbB), k.answer);
        EXPECT_EQ(c().diag.diag_filter, k.filter);
    }
}

TEST_F(Monitor, ShowSCopiesNothing) {
    diag_on_cdc_b();
    usb_type(kUsbB, "SHOW:S\r");
    usb_type(kUsbA, "CA?\r");
    serial_type(C7kSerial::v24, "CA?\r");
    serial_type(C7kSerial::pod, "CA?\r");
    EXPECT_EQ(usb_text(kUsbA), "CA020F\r\n");
    EXPECT_EQ(usb_text(kUsbB), "");
}

TEST_F(Monitor, APortNeverSeesItsOwnTrafficNorCopiesOfCopies) {
    // Both USB ports in diagnostics mode; the one filter shows both.
    diag_on_cdc_b();
    usb_type(kUsbA, "DIAG\r");
    usb_text(kUsbA);
    usb_text(kUsbB); // nothing was shown yet
    usb_type(kUsbA, "SHOW:U SHOW:W\r");
    EXPECT_EQ(usb_text(kUsbB), ""); // read before the filter changed
    usb_type(kUsbB, "HIDE:Q\r");
    EXPECT_EQ(usb_text(kUsbB), kBadTag);
    EXPECT_EQ(usb_text(kUsbA), std::string("<-- CDC B  HIDE:Q\r--> CDC B  ") + kBadTag);
    usb_type(kUsbB, "XMODE\r");
    EXPECT_EQ(usb_text(kUsbB), "  *** Diagnostics mode ***\r\n");
    EXPECT_EQ(usb_text(kUsbA), "<-- CDC B  XMODE\r--> CDC B    *** Diagnostics mode ***\r\n");
}

// A task whose traffic is copied while another task's copy is under way
// (woken inside it, as an interrupt could wake it on a chip) gets its copy
// too, once the first one is done.
TEST_F(Monitor, CopiesOfTwoPortsQueuedConcurrentlyBothArrive) {
    diag_on_cdc_b();
    usb_type(kUsbB, "SHOW:V SHOW:P\r");
    ASSERT_EQ(usb_text(kUsbB), "");
    board::HostCtl& kernel = m.kernel();
    board::CTL_EVENT_SET_t wake = 0;
    board::CTL_TASK_t* low = nullptr;
    bool woken = false;
    TestTasks tasks(m); // last: it stops the machine before the rest goes
    tasks.spawn(100, "test pod", [&] {
        kernel.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &wake, 1,
                               board::CTL_TIMEOUT_NONE, 0);
        velk::stream_tx_puts(&c().ports.pod_io, "POD\n");
    });
    settle(10 * kMillisecond);
    // The low task's copy is being queued on CDC B when the pod task wakes.
    tasks.on_release([&](board::CTL_MUTEX_t* mutex) {
        if (woken || mutex != &c().ports.cdc2_io.tx.mutex || low == nullptr ||
            kernel.current() != low)
            return;
        woken = true;
        kernel.ctl_events_set_clear(&wake, 1, 0);
    });
    low = &tasks.spawn(1, "test v24", [&] { velk::stream_tx_puts(&c().ports.v24_io, "V24\n"); });
    settle();
    ASSERT_TRUE(woken);
    EXPECT_EQ(serial_text(C7kSerial::v24), "V24\r\n");
    EXPECT_EQ(serial_text(C7kSerial::pod), "POD\r\n");
    EXPECT_EQ(usb_text(kUsbB), "--> V24    V24\r\n--> Pod    POD\r\n");
}

TEST_F(Monitor, LeavingDiagnosticsTakesQuitOnly) {
    diag_on_cdc_b();
    for (const char* ignored : {"NORMAL\r", "DIAG\r", "CAN\r"}) {
        SCOPED_TRACE(ignored);
        usb_type(kUsbB, ignored);
        EXPECT_EQ(usb_text(kUsbB), "");
        EXPECT_EQ(c().comms.CDC2_parser, kDiagnostics);
    }
    EXPECT_FALSE(c().chans.is_on(0));
    usb_type(kUsbB, "XQUIT\r"); // keywords match inside other text
    EXPECT_EQ(usb_text(kUsbB), std::string(kWelcome) + "  *** Normal mode ***\r\n");
    EXPECT_EQ(c().comms.CDC2_parser, kNormal);
    EXPECT_EQ(c().diag.diag_ports, 0);
    usb_type(kUsbB, "CAN\r");
    EXPECT_EQ(usb_text(kUsbB), "CA020N\r\n");
}

TEST_F(Monitor, MonitorModeRunsNoHostCommand) {
    usb_type(kUsbA, "MONITOR\r");
    EXPECT_EQ(usb_text(kUsbA), std::string(kWelcome) + "  *** Monitor mode ***\r\n");
    EXPECT_EQ(c().comms.CDC1_parser, kMonitor);
    usb_type(kUsbA, "CAN CA? XREAD\r");
    EXPECT_EQ(usb_text(kUsbA), "");
    EXPECT_FALSE(c().chans.is_on(0));
    EXPECT_EQ(serial_text(C7kSerial::pod), "");
    // A monitor port receives no copies: it is not among the receivers.
    EXPECT_EQ(c().diag.diag_ports, 0);
}

} // namespace
} // namespace c7k_core_test
