// Transmit side: queueing text under the room rule, the two transmit
// variants, and the hand-over of contiguous chunks to the hardware.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stream_fixture.hpp"

using streams_test::TestStream;
using velk::TxStyle;

namespace {

std::string chunk_text(const velk::TxChunk& c) {
    return std::string(reinterpret_cast<const char*>(c.data), c.length);
}

// Leaves exactly `free` bytes of room by queueing filler that no variant
// changes.
void leave_room(TestStream& t, std::uint16_t free) {
    const std::string filler(t.io.tx.free - free, 'p');
    ASSERT_EQ(velk::stream_tx_puts(&t.io, filler.c_str()), static_cast<int>(filler.size()));
    ASSERT_EQ(t.io.tx.free, free);
    t.kicks.clear();
    t.monitor_calls.clear();
}

// ---------------------------------------------------------------- contract

struct TxCase {
    const char* name;
    std::uint16_t free; // room before the text is queued
    const char* text;
    std::string crlf;     // bytes queued by the controllers' variant
    std::string verbatim; // bytes queued by the pods' and modules' variant
};

const TxCase kTxCases[] = {
    {"PlainText", 512, "AB", "AB", "AB"},
    {"LfInTheMiddle", 512, "A\nB", "A\r\nB", "A\nB"},
    {"CrLfInTheText", 512, "A\r\n", "A\r\r\n", "A\r\n"},
    {"ThreeFreeXLf", 3, "X\n", "X", "X\n"},
    {"FourFreeXLf", 4, "X\n", "X\r\n", "X\n"},
    {"TwoFreeTakesOneByte", 2, "XY", "X", "X"},
    {"OneFreeTakesNothing", 1, "X", "", ""},
    {"TruncatedBeforeAnLfThatDoesNotFit", 4, "ab\ncd", "ab", "ab\n"},
    {"TruncatedAtTheFullRing", 6, "ab\ncd", "ab\r\nc", "ab\ncd"},
    {"EmptyText", 512, "", "", ""},
};

struct Variant {
    TxStyle style;
    const char* name;
};
const Variant kVariants[] = {{TxStyle::crlf_with_monitor, "CrLfWithMonitor"},
                             {TxStyle::verbatim, "Verbatim"}};

class TxContract : public ::testing::TestWithParam<std::tuple<Variant, TxCase>> {};

TEST_P(TxContract, QueuesTheVariantsBytes) {
    const auto& [variant, c] = GetParam();
    const bool crlf = variant.style == TxStyle::crlf_with_monitor;
    const std::string& expected = crlf ? c.crlf : c.verbatim;

    TestStream t(512, 512, variant.style);
    if (c.free != 512) leave_room(t, c.free);
    const std::string before = t.tx_queued();

    EXPECT_EQ(velk::stream_tx_puts(&t.io, c.text), static_cast<int>(expected.size()));
    EXPECT_EQ(t.tx_queued(), before + expected);
    EXPECT_GE(t.io.tx.free, 1) << "the ring never fills completely";

    // One kick after the mutex is released, and only when something was queued.
    ASSERT_EQ(t.kicks.size(), expected.empty() ? 0u : 1u);
    if (!t.kicks.empty()) {
        EXPECT_EQ(t.kicks[0].used, before.size() + expected.size());
    }

    // The monitor sees the whole text, fitted or not, in the controllers only.
    if (crlf) {
        ASSERT_EQ(t.monitor_calls.size(), 1u);
        EXPECT_EQ(t.monitor_calls[0].text, c.text);
        EXPECT_EQ(t.monitor_calls[0].tag, 2);
    } else {
        EXPECT_TRUE(t.monitor_calls.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, TxContract,
                         ::testing::Combine(::testing::ValuesIn(kVariants),
                                            ::testing::ValuesIn(kTxCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

class TxDisabled : public ::testing::TestWithParam<Variant> {};

TEST_P(TxDisabled, QueuesNothingAndCopiesNothingToTheMonitor) {
    TestStream t(512, 512, GetParam().style);
    t.io.tx.enabled = 0;
    EXPECT_EQ(velk::stream_tx_puts(&t.io, "HELLO\n"), 0);
    EXPECT_EQ(t.io.tx.free, 512);
    EXPECT_EQ(t.io.tx.write, t.io.tx.start);
    EXPECT_TRUE(t.kicks.empty());
    EXPECT_TRUE(t.monitor_calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Streams, TxDisabled, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- hand-over

// A script of queueing and hand-overs on a 16-byte ring; a hand-over also
// means the previous chunk has gone out.
struct Step {
    const char* puts;         // text to queue, or nullptr for a hand-over
    std::string chunk;        // expected chunk of a hand-over
    std::ptrdiff_t chunk_at;  // its offset in the storage
    std::uint16_t free_after; // room after the step
};

struct HandoverCase {
    const char* name;
    std::vector<Step> steps;
};

const HandoverCase kHandoverCases[] = {
    {"NothingQueued", {{nullptr, "", 0, 16}}},
    {"ContiguousChunkIsAccountedOnTheNextHandOver",
     {{"HELLO", "", 0, 11}, {nullptr, "HELLO", 0, 11}, {nullptr, "", 5, 16}}},
    {"TextQueuedInFlightFollowsAsTheNextChunk",
     {{"AB", "", 0, 14},
      {nullptr, "AB", 0, 14},
      {"CD", "", 0, 12},
      {nullptr, "CD", 2, 14},
      {nullptr, "", 4, 16}}},
    {"WrapSendsReadToLastThenFromStart",
     {{"0123456789", "", 0, 6},
      {nullptr, "0123456789", 0, 6},
      {nullptr, "", 10, 16},
      {"ABCDEFGH", "", 0, 8},
      {nullptr, "ABCDEF", 10, 8},
      {nullptr, "GH", 0, 14},
      {nullptr, "", 2, 16}}},
    {"WriteEndingExactlyAtStart",
     {{"0123456789", "", 0, 6},
      {nullptr, "0123456789", 0, 6},
      {nullptr, "", 10, 16},
      {"ABCDEF", "", 0, 10},
      {nullptr, "ABCDEF", 10, 10},
      {nullptr, "", 0, 16}}},
};

class Handover : public ::testing::TestWithParam<HandoverCase> {};

TEST_P(Handover, HandsOverContiguousChunks) {
    TestStream t(16, 16, TxStyle::verbatim);
    int i = 0;
    for (const Step& s : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        if (s.puts != nullptr) {
            velk::stream_tx_puts(&t.io, s.puts);
        } else {
            const velk::TxChunk c = velk::stream_tx_handover(&t.io);
            EXPECT_EQ(chunk_text(c), s.chunk);
            EXPECT_EQ(c.data - t.io.tx.start, s.chunk_at);
        }
        EXPECT_EQ(t.io.tx.free, s.free_after);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Handover, ::testing::ValuesIn(kHandoverCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TxTraffic, RandomTextArrivesIntactThroughTheHandOverAndTheRingNeverFills) {
    // Many tasks' worth of text through a small ring: what the hardware is
    // handed, chunk after chunk, is exactly what was accepted, LFs expanded.
    TestStream t(32, 32, TxStyle::crlf_with_monitor);
    std::mt19937 rng(7160);
    std::string accepted;
    std::string sent;
    for (int round = 0; round < 3000; ++round) {
        if (rng() % 3 != 0) {
            std::string text(rng() % 12, 'a');
            for (char& c : text) c = rng() % 5 == 0 ? '\n' : static_cast<char>('a' + rng() % 26);
            const int n = velk::stream_tx_puts(&t.io, text.c_str());
            std::string expanded;
            for (const char c : text)
                expanded += c == '\n' ? std::string("\r\n") : std::string(1, c);
            ASSERT_LE(static_cast<std::size_t>(n), expanded.size());
            const std::string queued = expanded.substr(0, static_cast<std::size_t>(n));
            ASSERT_TRUE(queued.empty() || queued.back() != '\r')
                << "a CR is never queued without its LF";
            accepted += queued;
        } else {
            sent += chunk_text(velk::stream_tx_handover(&t.io));
        }
        ASSERT_GE(t.io.tx.free, 1);
        ASSERT_LE(t.io.tx.free, t.io.tx.size);
    }
    for (int i = 0; i < 3; ++i) sent += chunk_text(velk::stream_tx_handover(&t.io));
    EXPECT_EQ(sent, accepted);
    EXPECT_EQ(t.io.tx.free, t.io.tx.size);
}

TEST(TxInit, ControllerRingsOfTheDocumentedSizes) {
    // The V24 port has the bigger transmit ring; its hand-over must reach
    // the far end of it.
    TestStream t(512, 1024);
    EXPECT_EQ(t.io.tx.last, t.io.tx.start + 1023);
    EXPECT_EQ(t.io.rx.last, t.io.rx.start + 511);
    EXPECT_EQ(t.io.rx.owner, &t.io);
    EXPECT_EQ(t.io.tx.owner, &t.io);
    const std::string text(1020, 'q');
    velk::stream_tx_puts(&t.io, text.c_str());
    EXPECT_EQ(chunk_text(velk::stream_tx_handover(&t.io)), text);
}

} // namespace
