// The scripted peer, and a USART talking to it over a wire in virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_fixture.hpp"
#include "velk/pause.hpp"
#include "world_fixture.hpp"

using streams_test::kFrame;
using streams_test::Rig;
using streams_test::TestStream;

namespace {

TEST(Wire, FrameOfElevenBitsAt57600Baud) {
    // The default timing is 11 bits at 57600 baud, about 191 microseconds a byte.
    EXPECT_EQ(sim::LineTiming{}.frame_time(), kFrame);
    // Ten bits at 9600 baud are 1041666.67 ns, rounded to the nearest nanosecond.
    EXPECT_EQ((sim::LineTiming{9600, 10}.frame_time()), 1041667u); // 1.0416667 ms
}

TEST(Peer, RecordsArrivalsAndSplitsLinesAtLf) {
    sim::EventQueue clock;
    sim::Peer peer(clock);
    // Moves the clock 1000 ns before each byte, so the nth byte arrives at n times 1000.
    const auto feed = [&](const std::string& bytes) {
        for (const char c : bytes) {
            clock.advance_to(clock.now() + 1000);
            peer.on_byte(static_cast<std::uint8_t>(c));
        }
    };
    feed("one\r\ntwo\nthr");
    EXPECT_EQ(peer.text(), "one\r\ntwo\nthr");
    ASSERT_EQ(peer.received().size(), 12u);
    // Index 4 is the LF of "one\r\n", the fifth byte.
    EXPECT_EQ(peer.received()[4].at, 5000u);

    const auto lines = peer.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "one");
    // A line ends when its LF arrives, not at the CR before it, and neither byte is part of the
    // text.
    EXPECT_EQ(lines[0].end, 5000u);
    EXPECT_EQ(lines[1].text, "two");
    EXPECT_EQ(lines[1].end, 9000u);

    EXPECT_EQ(peer.take_lines().size(), 2u);
    EXPECT_EQ(peer.text(), "thr") << "a partial line is not taken with the lines";
    feed("ee\n\n");
    // "ee" completes the "thr" left over from before, and the second LF ends an empty line.
    const auto more = peer.take_lines();
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[0].text, "three");
    EXPECT_EQ(more[1].text, "");
    EXPECT_EQ(peer.take_text(), "");

    feed("xy");
    EXPECT_EQ(peer.take_text(), "xy");
    EXPECT_EQ(peer.text(), "");
    // 12, 4 and 2 bytes were fed. Taking text moves on what counts as unread but keeps the record.
    EXPECT_EQ(peer.received().size(), 18u) << "taking text forgets nothing";
}

TEST(PeerToUsart, EachByteRaisesTheInterruptOnceAtItsArrival) {
    Rig rig;
    struct Seen {
        sim::Nanos at;
        std::uint8_t byte;
    };
    struct Ctx {
        Rig* rig;
        std::vector<Seen> seen;
    } ctx{&rig, {}};
    rig.usart.attach_irq(
        [](void* p) {
            // The context comes through the void pointer because the handler is a plain function
            // without captures. Reading the data register takes the byte before the next one can
            // overrun it.
            auto* c = static_cast<Ctx*>(p);
            c->seen.push_back({c->rig->world.now(), c->rig->usart.read_data()});
        },
        &ctx);

    // send returns the time at which its last byte will have arrived, here three frames from zero.
    EXPECT_EQ(rig.peer.send("AB\r"), 3 * kFrame);
    EXPECT_EQ(rig.peer.send("C"), 4 * kFrame) << "queued behind the bytes still on the line";
    rig.world.run_until(sim::kMillisecond);
    // The first four bytes were through after about 0.76 ms, so at 1 ms nothing is left to queue
    // behind.
    EXPECT_EQ(rig.peer.send("D"), sim::kMillisecond + kFrame) << "an idle line starts at once";
    rig.world.run_until(2 * sim::kMillisecond);

    const std::vector<sim::Nanos> at = {kFrame, 2 * kFrame, 3 * kFrame, 4 * kFrame,
                                        sim::kMillisecond + kFrame};
    ASSERT_EQ(ctx.seen.size(), at.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_EQ(ctx.seen[i].at, at[i]) << "byte " << i;
        EXPECT_EQ(ctx.seen[i].byte, static_cast<std::uint8_t>("AB\rCD"[i])) << "byte " << i;
    }
    EXPECT_EQ(rig.usart.overruns(), 0u);
}

// The port's kick: hand the next chunk to the DMA unless it is still busy.
void kick_usart(Rig& rig, velk::stream_io* s) {
    // A busy DMA leaves the text in the ring for a later kick. The check comes before the handover
    // because the handover also accounts for the chunk sent before.
    if (rig.usart.dma_tx_enabled()) return;
    const velk::TxChunk c = velk::stream_tx_handover(s);
    rig.usart.dma_tx_start(c.data, c.length);
}

TEST(UsartToPeer, QueuedTextLeavesByDmaOneFrameAByte) {
    Rig rig;
    TestStream s(512, 512, velk::TxStyle::crlf_with_monitor, &rig.ctl);
    s.kick_action = [&](velk::stream_io* io) { kick_usart(rig, io); };
    rig.start("sender", 10, [&] { velk::stream_tx_puts(&s.io, "HELLO\n"); });
    rig.world.run_until(10 * sim::kMillisecond);

    // Six characters were put in, but the LF leaves as CR LF, so seven bytes cross the wire.
    ASSERT_EQ(rig.peer.text(), "HELLO\r\n");
    // Sending began at time zero and has no gaps, so byte i arrives after i + 1 frames.
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(rig.peer.received()[i].at, (i + 1) * kFrame) << i;
    const auto lines = rig.peer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "HELLO");
    EXPECT_EQ(lines[0].end, 7 * kFrame);
}

TEST(UsartToPeer, WrappedRingGoesOutInTwoChunksWithThePeriodicFlush) {
    Rig rig;
    // The ring holds 16 bytes. The first ten take places 0 to 9, so the next twelve fill 10 to 15
    // and go on at 0 to 5, and a chunk cannot run across that break.
    TestStream s(512, 16, velk::TxStyle::verbatim, &rig.ctl);
    std::vector<sim::Nanos> dma_starts;
    s.kick_action = [&](velk::stream_io* io) {
        if (rig.usart.dma_tx_enabled()) return;
        const velk::TxChunk c = velk::stream_tx_handover(io);
        // A handover may find nothing to send and only account for the last chunk; such empty
        // starts are not counted.
        if (c.length != 0) dma_starts.push_back(rig.world.now());
        rig.usart.dma_tx_start(c.data, c.length);
    };
    // The ticker's beat moves on what a kick left behind.
    rig.start("ticker", 20, [&] {
        rig.ctl.ctl_start_timer(&board::Ctl::ctl_increment_tick_from_isr);
        for (;;) {
            velk::Pause_ms(rig.ctl, 1, 2);
            // Bytes count as used until a handover has accounted for them, so the ticker also
            // kicks once more after the last chunk has gone.
            if (velk::stream_tx_used(&s.io) != 0) TestStream::on_kick(&s.io);
        }
    });
    rig.start("sender", 10, [&] {
        velk::stream_tx_puts(&s.io, "0123456789");
        // Ten bytes need about 1.9 ms on the line. They have to be gone and accounted for first,
        // since the ring has only six free places beside them.
        velk::Pause_ms(rig.ctl, 1, 6);
        EXPECT_EQ(velk::stream_tx_puts(&s.io, "ABCDEFGHIJKL"), 12);
    });
    rig.world.run_until(20 * sim::kMillisecond);

    ASSERT_EQ(rig.peer.text(), "0123456789ABCDEFGHIJKL");
    ASSERT_EQ(dma_starts.size(), 3u) << "one chunk, then the two halves of the wrapped text";
    const auto& rx = rig.peer.received();
    // The tail of the wrapped text starts when its DMA started, or behind the
    // byte still on the line.
    EXPECT_EQ(rx[16].at, std::max(rx[15].at, dma_starts[2]) + kFrame);
    // Index 10 is "A", the first byte of the second text.
    EXPECT_EQ(rx[10].at, std::max(rx[9].at, dma_starts[1]) + kFrame);
    EXPECT_EQ(velk::stream_tx_used(&s.io), 0) << "the flush accounted the last chunk";
}

} // namespace
