// Start-up order, host input held back until the settings are in use, the
// receive path's 7-bit bytes and the periodic stack-guard check.
#include <algorithm>

#include "core_fixture.hpp"

namespace c7k_core_test {
namespace {

using controller7k::Controller7k;
using controller7k::TaskSlot;

// Checks what the controller does from power-on until it has settled, mostly through the text of
// its syslog. The Startup tests build their own world and machine because they must watch the boot
// itself, while the Settled tests begin on the booted machine of CoreMachine. The stack-guard
// tests damage guard words, let simulated time pass one periodic check with run_past_stack_check,
// and compare only the text logged after a snapshot.
std::string syslog_of(sim::C7kMachine& m) { return m.syslog_text(); }

TEST(Startup, SyslogRecordsTheStartInOrder) {
    sim::World world;
    sim::C7kMachine m{world};
    ASSERT_TRUE(m.boot());
    m.run_for(1 * kSecond);
    const Lines log = split_lf(syslog_of(m));
    // Other drivers may log in between; these must come in this order.
    const Lines order = {"     -----qV-7160 SYSLOG-----",
                         "Booting",
                         "Init drivers",
                         "mx_pinout_config",
                         "Init Analogue",
                         "Init TTL",
                         "Init USARTs",
                         " ... USART 1",
                         " ... USART 2",
                         " ... USART 3",
                         " ... USART 4",
                         " ... USART 5",
                         " ... USART 6",
                         " ... CDC A",
                         " ... CDC B",
                         "Init USB system",
                         "Init Motors",
                         "depower Pod",
                         "Start Ticker task",
                         "Start Housekeeping task",
                         "Enable channel CPUs",
                         "Start IRQ Lower task",
                         "Start SPI task",
                         "Start other tasks",
                         "Start Comms task",
                         "Start Backend task",
                         "Start Motor task A",
                         "Start Motor task B",
                         "Start Motor task C",
                         "Start Motor task D"};
    ASSERT_FALSE(log.empty());
    // Only the banner has a fixed place; the search below lets other lines stand between the
    // wanted ones.
    EXPECT_EQ(log.front(), order.front());
    auto at = log.begin();
    for (const std::string& want : order) {
        at = std::find(at, log.end(), want);
        ASSERT_NE(at, log.end()) << "missing or out of order: \"" << want << "\"";
        // Stepping past the match makes the next entry start on a later line. The assertion above
        // leaves the test first if nothing was found, so the end iterator is never advanced.
        ++at;
    }
    // Each start line is written once.
    const std::string text = syslog_of(m);
    // The ordered search stops at the first match and would not notice a repeat, so repeats are
    // counted over the whole text.
    for (const char* once : {"Start Comms task\n", "Start Ticker task\n", "Start SPI task\n"})
        EXPECT_EQ(count_of(text, once), 1) << once;
}

TEST(Startup, HostLinesTypedAtPowerOnRunOnceTheSettingsAreInUse) {
    sim::World world;
    sim::C7kMachine m{world};
    m.power_on();
    // The USART takes bytes as soon as its driver is up, long before the
    // stored settings have been read.
    ASSERT_TRUE(m.run_until([&] { return m.image().ports.v24_io.rx.enabled != 0; }, kSecond));
    // Checked before and after typing: if the settings came into use while bytes were still on the
    // wire, the test would not show that input is held back.
    ASSERT_FALSE(m.image().kit.settings_in_use());
    // send() returns a time on the simulated clock, so the wait is that time less now(), plus a
    // millisecond of margin.
    const sim::Nanos typed = m.peer(C7kSerial::v24).send("CAN\rCAI30\rCAF\r");
    m.run_for(typed - m.now() + kMillisecond);
    ASSERT_FALSE(m.image().kit.settings_in_use());
    ASSERT_TRUE(m.run_until([&] { return m.image().kit.settings_in_use(); }, 2 * kSecond));
    EXPECT_EQ(m.peer(C7kSerial::v24).take_text(), "");
    EXPECT_FALSE(m.image().chans.is_on(0));
    m.run_for(500 * kMillisecond);
    // In arrival order: on at the stored level, the new level, off.
    Lines got;
    for (auto& l : m.peer(C7kSerial::v24).take_lines()) got.push_back(l.text);
    // The channel is off both before and after, so only these answers show that all three lines
    // ran. CAF keeps the new level, hence 030 with F.
    EXPECT_EQ(got, (Lines{"CA020N", "CA030N", "CA030F"}));
    EXPECT_FALSE(m.image().chans.is_on(0));
}

class Settled : public CoreMachine {};

TEST_F(Settled, BytesWithBit7SetArriveAsSevenBitCharacters) {
    struct Case {
        const char* typed;
        const char* why;
    };
    // Clearing bit 7 turns C3 C1 CE 8D into 43 41 4E 0D, which is CAN and a CR, and 8A into 0A,
    // the LF. The first literal is split because a hex escape takes every hex digit that follows,
    // and the A would be read as part of it.
    const Case cases[] = {
        {"\xC3"
         "AN\r",
         "first letter with bit 7"},
        {"\xC3\xC1\xCE\x8D", "every byte with bit 7, the CR too"},
        {"CAN\x8A", "LF with bit 7 ends the line"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        serial_type(C7kSerial::v24, k.typed);
        EXPECT_EQ(serial_text(C7kSerial::v24), "CA020N\r\n");
        EXPECT_TRUE(c().chans.is_on(0));
        // Switches the channel off again, so that is_on(0) in the next case depends on that case's
        // own bytes.
        serial_type(C7kSerial::v24, "CAF\r");
        forget();
    }
}

// Runs until the next stack check (the Housekeeping pass 14 of 32) is done.
void run_past_stack_check(sim::C7kMachine& m) {
    // Waiting for step 14 and then 15 means the whole of pass 14 has gone by. A call leaves the
    // step at 15, so a second call right after it waits for the next round and covers exactly one
    // more check.
    auto step = [&] { return m.image().hk.hkp_tick % 32; };
    ASSERT_TRUE(m.run_until([&] { return step() == 14; }, 5 * kSecond));
    ASSERT_TRUE(m.run_until([&] { return step() == 15; }, kSecond));
}

TEST_F(Settled, IntactGuardsNeverLogAnOverflow) {
    // An ASSERT inside the helper returns only from the helper; the wrapper is what ends the test
    // when a wait times out.
    for (int check = 0; check < 3; ++check) ASSERT_NO_FATAL_FAILURE(run_past_stack_check(m));
    EXPECT_EQ(count_of(syslog(), "overflow"), 0) << syslog();
}

TEST_F(Settled, AnOverwrittenGuardIsLoggedOnEveryCheck) {
    c().Comms_task.stack[0] = 0;
    const std::string before = syslog();
    ASSERT_NO_FATAL_FAILURE(run_past_stack_check(m));
    EXPECT_EQ(syslog().substr(before.size()), "Comms stack overflow\n");
    ASSERT_NO_FATAL_FAILURE(run_past_stack_check(m));
    ASSERT_NO_FATAL_FAILURE(run_past_stack_check(m));
    // The snapshot is still the one from before the first check, so three checks must have added
    // three lines and nothing else.
    EXPECT_EQ(syslog().substr(before.size()),
              "Comms stack overflow\nComms stack overflow\nComms stack overflow\n");
    // The check reports; it does not repair.
    EXPECT_FALSE(c().Comms_task.guard_intact());
}

TEST_F(Settled, EveryTaskHasItsOwnOverflowLineInCheckOrder) {
    TaskSlot* slots[] = {&c().Housekeeping_task, &c().Comms_task,    &c().Backend_task,
                         &c().IRQ_Lower_task,    &c().SPI_task,      &c().Ticker_task,
                         &c().Motor_task[0],     &c().Motor_task[1], &c().Motor_task[2],
                         &c().Motor_task[3]};
    // The Comms test above overwrites word 0; this one overwrites the last word, so both ends of
    // the stack are covered. All ten are damaged before the check runs, so one pass must report
    // every task, and the order of the lines comes from the check, not from this loop.
    for (TaskSlot* s : slots) s->stack[TaskSlot::kWords - 1] = 0xCDCDCDCD;
    const std::string before = syslog();
    ASSERT_NO_FATAL_FAILURE(run_past_stack_check(m));
    EXPECT_EQ(syslog().substr(before.size()),
              "Housekeeping stack overflow\nComms stack overflow\nBackend stack overflow\n"
              "IRQ_Lower stack overflow\nSPI stack overflow\nTicker stack overflow\n"
              "Motor A stack overflow\nMotor B stack overflow\nMotor C stack overflow\n"
              "Motor D stack overflow\n");
}

} // namespace
} // namespace c7k_core_test
