// Streams used from kernel tasks: the locks are real, a receive chain runs
// from the wire through an interrupt and a lower-half task to a consumer.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "stream_fixture.hpp"
#include "velk/fifo.hpp"
#include "velk/pause.hpp"
#include "world_fixture.hpp"

using streams_test::kFrame;
using streams_test::Rig;
using streams_test::TestStream;

namespace {

TEST(StreamInTask, QueueingWaitsForAHandOverInProgressAndKicksAfterRelease) {
    Rig rig;
    TestStream s(512, 512, velk::TxStyle::crlf_with_monitor, &rig.ctl);
    // A low task in the middle of a hand-over holds the transmit mutex.
    rig.start("flush", 10, [&] {
        rig.ctl.ctl_start_timer(&board::Ctl::ctl_increment_tick_from_isr);
        rig.ctl.ctl_mutex_lock(&s.io.tx.mutex);
        rig.log("flush holds");
        velk::Pause_ms(rig.ctl, 1, 5);
        rig.log("flush releases");
        rig.ctl.ctl_mutex_unlock(&s.io.tx.mutex);
    });
    rig.start("writer", 20, [&] {
        velk::Pause_ms(rig.ctl, 1, 2);
        rig.log("writer queues");
        const int n = velk::stream_tx_puts(&s.io, "Q\n");
        rig.log("writer queued " + std::to_string(n));
    });
    rig.world.run_until(20 * sim::kMillisecond);
    EXPECT_EQ(rig.trace, (std::vector<std::string>{"flush holds", "writer queues", "flush releases",
                                                   "writer queued 3"}));
    ASSERT_EQ(s.kicks.size(), 1u);
    EXPECT_TRUE(s.kicks[0].mutex_free) << "the kick runs after the mutex is released";
    EXPECT_EQ(s.tx_queued(), "Q\r\n");
}

struct RxChainCase {
    const char* name;
    std::string from_peer;
    std::vector<std::string> lines;
};

const RxChainCase kRxChainCases[] = {
    {"OneLine", "PING\n", {"PING\r"}},
    {"CrLfGivesAnEmptySecondLine", "A\r\n", {"A\r", "\r"}},
    {"TabsAreLost", "SET\t1\n", {"SET1\r"}},
    // 40 bytes of noise overflow the 32-byte ring without a line end: the
    // stale part goes, the tail ends at the next line end, the line after
    // that is whole.
    {"RecoversFromNoiseThatFilledTheRing",
     std::string(40, '~') + "\nOK\n",
     {std::string(8, '~') + "\r", "OK\r"}},
};

class RxChain : public ::testing::TestWithParam<RxChainCase> {};

TEST_P(RxChain, LinesArriveAtTheConsumerWhenTheirLineEndArrives) {
    const RxChainCase& c = GetParam();
    Rig rig;
    TestStream s(32, 32, velk::TxStyle::crlf_with_monitor, &rig.ctl);

    // Interrupt: take the byte from the data register, wake the lower half.
    struct Lower {
        Rig* rig;
        std::deque<std::uint8_t> bytes;
        board::CTL_EVENT_SET_t events = 0;
    } lower{&rig, {}};
    rig.usart.attach_irq(
        [](void* p) {
            auto* l = static_cast<Lower*>(p);
            l->bytes.push_back(l->rig->usart.read_data());
            l->rig->ctl.ctl_events_set_clear(&l->events, 1, 0);
        },
        &lower);
    board::CTL_EVENT_SET_t comms_events = 0;
    s.rx_action = [&](velk::stream_io*) { rig.ctl.ctl_events_set_clear(&comms_events, 1, 0); };

    std::vector<std::pair<std::string, sim::Nanos>> got;
    bool irqs_left_on = true; // by the append and the take, which mask them briefly
    rig.start("irq_lower", 30, [&] {
        for (;;) {
            rig.ctl.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &lower.events,
                                    1, board::CTL_TIMEOUT_NONE, 0);
            while (!lower.bytes.empty()) {
                velk::stream_rx_buf_append(&s.io, lower.bytes.front());
                lower.bytes.pop_front();
                const int was = rig.ctl.ctl_global_interrupts_set(1);
                irqs_left_on = irqs_left_on && was == 1;
            }
        }
    });
    rig.start("comms", 10, [&] {
        for (;;) {
            rig.ctl.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &comms_events,
                                    1, board::CTL_TIMEOUT_NONE, 0);
            char line[64];
            while (s.io.rx.lines != 0) {
                const std::int16_t n = velk::stream_rx_ngetline(&s.io, line, sizeof line);
                got.emplace_back(std::string(line, static_cast<std::size_t>(n)), rig.world.now());
                const int was = rig.ctl.ctl_global_interrupts_set(1);
                irqs_left_on = irqs_left_on && was == 1;
            }
        }
    });

    const sim::Nanos end = rig.peer.send(c.from_peer);
    rig.world.run_until(end + sim::kMillisecond);

    ASSERT_EQ(got.size(), c.lines.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].first, c.lines[i]) << i;
    // The last line was taken the moment its line end arrived.
    EXPECT_EQ(got.back().second, end);
    for (const auto& call : s.rx_calls)
        EXPECT_TRUE(call.mutex_held) << "callback under the receive mutex";
    EXPECT_EQ(s.io.rx.mutex.owner, nullptr);
    EXPECT_TRUE(irqs_left_on);
    EXPECT_EQ(rig.usart.overruns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Streams, RxChain, ::testing::ValuesIn(kRxChainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FifoInTask, WriterWaitsForTheTaskHoldingTheRing) {
    Rig rig;
    std::vector<std::uint8_t> storage(64);
    velk::fifo_buf f{};
    f.start = storage.data();
    f.kernel = &rig.ctl;
    velk::fifo_init(&f, 64);
    velk::fifo_puts(&f, "boot "); // before the kernel runs a task

    rig.start("holder", 10, [&] {
        rig.ctl.ctl_start_timer(&board::Ctl::ctl_increment_tick_from_isr);
        rig.ctl.ctl_mutex_lock(&f.mutex);
        velk::Pause_ms(rig.ctl, 1, 4);
        velk::fifo_puts(&f, "first ");
        rig.ctl.ctl_mutex_unlock(&f.mutex);
    });
    rig.start("writer", 20, [&] {
        velk::Pause_ms(rig.ctl, 1, 2);
        velk::fifo_puts(&f, "second");
    });
    rig.world.run_until(10 * sim::kMillisecond);
    char out[65];
    velk::fifo_copy(&f, out, sizeof out);
    EXPECT_STREQ(out, "boot first second");
    EXPECT_EQ(f.mutex.owner, nullptr);
}

} // namespace
