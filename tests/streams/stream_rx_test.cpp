// Receive side: what a byte from the line becomes, how lines come out, and
// what a full ring does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_fixture.hpp"

using streams_test::TestStream;
using namespace std::string_literals;

namespace {

struct AppendCase {
    const char* name;
    std::string input;
    // Written out per byte, so a row shows which byte was refused and not just how many.
    std::string accepted; // per byte: '1' stored, '0' dropped
    std::vector<std::string> lines;
    std::string rest; // the partial line left in the ring
    // One for each line end stored, whether it came as CR or as LF.
    unsigned callbacks;
};

// Built in a loop because the first of the ten bytes is a NUL, which would end a plain literal.
std::string controls_0_to_9() {
    std::string s;
    for (char c = 0; c <= 9; ++c) s.push_back(c);
    return s;
}

// The bytes 0 to 9 are dropped, LF is stored as CR, and the rest is kept. "ABC\r\n" therefore
// stores five bytes and makes two lines, the second holding only its CR.
const AppendCase kAppendCases[] = {
    {"ControlBytesNeverReachALine", controls_0_to_9() + "\r", "00000000001", {"\r"}, "", 1},
    {"TabBetweenLettersDisappears", "A\tB\r", "1011", {"AB\r"}, "", 1},
    {"LfIsStoredAsCr", "ABC\n", "1111", {"ABC\r"}, "", 1},
    {"CrLfYieldsALineAndAnEmptyLine", "ABC\r\n", "11111", {"ABC\r", "\r"}, "", 2},
    {"BytesAboveTabAreKeptAsTheyAre",
     "\x0b\x0c\x1b\x7f\xff\r"s,
     "111111",
     {"\x0b\x0c\x1b\x7f\xff\r"s},
     "",
     1},
    {"PartialLineStaysWithoutCallback", "ON\rOF", "11111", {"ON\r"}, "OF", 1},
};

class Append : public ::testing::TestWithParam<AppendCase> {};

TEST_P(Append, DeliversTheDocumentedLines) {
    const AppendCase& c = GetParam();
    TestStream t(512, 512);
    EXPECT_EQ(t.append(c.input), c.accepted);
    EXPECT_EQ(t.rx_calls.size(), c.callbacks);
    EXPECT_EQ(t.io.rx.lines, c.lines.size()) << "one count per CR in the ring";
    // Lines are taken only while the ring counts any, so an unfinished one is left for drain_rx to
    // find.
    EXPECT_EQ(t.take_lines(), c.lines);
    EXPECT_EQ(t.drain_rx(), c.rest);
    EXPECT_EQ(t.io.rx.lines, 0);
}

// The name field becomes the last part of the test name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Streams, Append, ::testing::ValuesIn(kAppendCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppendCallback, RunsAfterTheCrIsStoredAndBeforeItIsCounted) {
    TestStream t(512, 512);
    t.append("AB\rC\r");
    ASSERT_EQ(t.rx_calls.size(), 2u);
    // The CR is already among the three used bytes while the count is still zero. A callback that
    // goes by the count sees one line too few.
    EXPECT_EQ(t.rx_calls[0].lines, 0);
    EXPECT_EQ(t.rx_calls[0].used, 3);
    // By the second call the first line has been counted, but the one just ended has not.
    EXPECT_EQ(t.rx_calls[1].lines, 1);
    EXPECT_EQ(t.rx_calls[1].used, 5);
}

TEST(AppendCallback, LineCountIsRepairedWhenTheCallbackEmptiedTheRing) {
    // A callback that consumes the line at once leaves the ring empty; the
    // count taken after it must not claim a line that is already gone.
    TestStream t(512, 512);
    // Makes the callback read the ring empty with getc, the CR included.
    t.drain_in_callback = true;
    // The last byte still reports 1: it was stored, even though the callback has already taken it.
    EXPECT_EQ(t.append("AB\r"), "111");
    EXPECT_EQ(t.io.rx.free, t.io.rx.size);
    EXPECT_EQ(t.io.rx.lines, 0);
    char dest[8] = "#######";
    EXPECT_EQ(velk::stream_rx_ngetline(&t.io, dest, sizeof dest), 0);
    // The untouched '#' shows that not even a terminator was written.
    EXPECT_EQ(dest[0], '#');
}

// The USB path keeps every control byte except NUL and leaves the event to
// its caller.
struct UsbCase {
    const char* name;
    std::string input;
    std::string accepted;
    std::string stored;
};

// The s suffix keeps the NUL inside the strings; without it they would end there.
const UsbCase kUsbCases[] = {
    {"OnlyNulIsDropped", "\x01\x02\x00\x09\x0b"s, "11011", "\x01\x02\x09\x0b"s},
    {"TabBetweenLettersStays", "A\tB", "111", "A\tB"},
    {"LfIsStoredAsCr", "A\n", "11", "A\r"},
};

class UsbAppend : public ::testing::TestWithParam<UsbCase> {};

TEST_P(UsbAppend, StoresWithoutCallingBack) {
    const UsbCase& c = GetParam();
    TestStream t(512, 512);
    // The true selects the USB append; both paths share the same ring.
    EXPECT_EQ(t.append(c.input, true), c.accepted);
    EXPECT_TRUE(t.rx_calls.empty());
    EXPECT_EQ(t.drain_rx(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Streams, UsbAppend, ::testing::ValuesIn(kUsbCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UsbAppend, CountsLinesLikeTheUsartPath) {
    TestStream t(512, 512);
    t.append("A\r\nB", true);
    // CR and LF each count as a line end, so the pair makes two lines.
    EXPECT_EQ(t.io.rx.lines, 2);
    EXPECT_EQ(t.take_lines(), (std::vector<std::string>{"A\r", "\r"}));
}

// ---------------------------------------------------------------- full ring

TEST(FullRing, HoldingALineEndDropsEveryFurtherByteWithoutCallback) {
    TestStream t(8, 8);
    // Eight bytes fill the ring exactly, with one line end among them.
    ASSERT_EQ(t.append("ABC\rDEFG"), "11111111");
    ASSERT_EQ(t.io.rx.free, 0);
    const unsigned calls = t.rx_calls.size();
    // Line ends are refused too, so the count stays at 1 and the stored line can still be read
    // whole.
    EXPECT_EQ(t.append("X\r\nY"), "0000");
    EXPECT_EQ(t.append("Z", true), "0");
    EXPECT_EQ(t.rx_calls.size(), calls);
    EXPECT_EQ(t.io.rx.lines, 1);
    EXPECT_EQ(t.take_lines(), (std::vector<std::string>{"ABC\r"}));
    EXPECT_EQ(t.drain_rx(), "DEFG");
}

TEST(FullRing, WithoutALineEndDiscardsTheStaleLineAndRecovers) {
    // Noise filled the ring without any line end; the next line must come
    // through whole, and so must every one after it.
    TestStream t(8, 8);
    ASSERT_EQ(t.append("NOISE..."), "11111111");
    ASSERT_EQ(t.io.rx.free, 0);
    // The "O" meets a full ring that counts no line. The eight old bytes are thrown away and it is
    // stored as the first of the new ones, so it is not lost itself.
    EXPECT_EQ(t.append("OK\r"), "111");
    EXPECT_EQ(t.rx_calls.size(), 1u);
    EXPECT_EQ(t.take_lines(), (std::vector<std::string>{"OK\r"}));
    EXPECT_EQ(t.append("AGAIN\r"), "111111");
    EXPECT_EQ(t.take_lines(), (std::vector<std::string>{"AGAIN\r"}));
    // Nothing of the noise is left to take up room.
    EXPECT_EQ(t.io.rx.free, t.io.rx.size);
}

TEST(FullRing, RecoveryAfterTheRingWrapped) {
    // The same, with the stale data lying across the end of the storage.
    TestStream t(8, 8);
    // Three bytes in and out move both positions to offset 3. The eight that follow lie at 3 to 7
    // and then 0 to 2.
    t.append("AB\r");
    t.take_lines();
    ASSERT_EQ(t.append("12345678"), "11111111");
    EXPECT_EQ(t.append("GO\n"), "111");
    EXPECT_EQ(t.take_lines(), (std::vector<std::string>{"GO\r"}));
    EXPECT_EQ(t.drain_rx(), "");
}

TEST(FullRing, OverlongLineIsCutButTheNextLineIsIntact) {
    TestStream t(64, 64);
    // The 65th 'x' finds 64 bytes without a line end and discards them. The other 36, the CR and
    // "HELLO\r" make 43 bytes, which fit.
    t.append(std::string(100, 'x') + "\rHELLO\r");
    const auto lines = t.take_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "HELLO\r");
}

// ---------------------------------------------------------------- getc

TEST(Getc, EmptyRingGivesMinusOneAndChangesNothing) {
    TestStream t(16, 16);
    EXPECT_EQ(velk::stream_rx_getc(&t.io), -1);
    EXPECT_EQ(t.io.rx.free, 16);
    EXPECT_EQ(t.io.rx.read, t.io.rx.start);
}

TEST(Getc, ByteValuesAboveSevenBitsAreNotMistakenForEmpty) {
    TestStream t(16, 16);
    t.append("\xff\x80"s);
    // The result is an int from 0 to 255; as a signed char, 0xff would equal the -1 that means
    // empty.
    EXPECT_EQ(velk::stream_rx_getc(&t.io), 0xff);
    EXPECT_EQ(velk::stream_rx_getc(&t.io), 0x80);
    EXPECT_EQ(velk::stream_rx_getc(&t.io), -1);
}

TEST(Getc, CorruptCountersResetTheRing) {
    TestStream t(16, 16);
    t.append("ABCDE");
    velk::stream_rx_getc(&t.io);
    // Four bytes are still stored, but 17 free of 16 is impossible, so the counters can no longer
    // be believed.
    t.io.rx.free = 17; // more free than there is room
    // The stored bytes are given up, and the call reports empty instead of returning "B".
    EXPECT_EQ(velk::stream_rx_getc(&t.io), -1);
    EXPECT_EQ(t.io.rx.read, t.io.rx.start);
    EXPECT_EQ(t.io.rx.write, t.io.rx.start);
    EXPECT_EQ(t.io.rx.pending, t.io.rx.start);
    EXPECT_EQ(t.io.rx.free, 16);
    EXPECT_EQ(velk::stream_rx_getc(&t.io), -1);
    // The ring works normally again after the reset.
    t.append("Z\r");
    EXPECT_EQ(t.drain_rx(), "Z\r");
}

TEST(Getc, OrderSurvivesManyTripsRoundTheRing) {
    // Forty bytes through five places go round the storage eight times.
    TestStream t(5, 5);
    std::string sent;
    std::string got;
    for (int i = 0; i < 40; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        // At most three bytes are stored before this append and four after it. A full ring without
        // a line end would be discarded and the order check would fail.
        ASSERT_EQ(t.append(std::string(1, c)), "1");
        sent.push_back(c);
        // Keep the ring nearly full so read and write both wrap many times.
        while (t.io.rx.size - t.io.rx.free >= 4)
            got.push_back(static_cast<char>(velk::stream_rx_getc(&t.io)));
    }
    got += t.drain_rx();
    EXPECT_EQ(got, sent);
}

// ---------------------------------------------------------------- ngetline

TEST(Ngetline, NZeroOrNoLineLeavesTheDestinationUntouched) {
    TestStream t(512, 512);
    char dest[16] = "untouched";
    t.append("PARTIAL");
    EXPECT_EQ(velk::stream_rx_ngetline(&t.io, dest, sizeof dest), 0) << "no line end yet";
    EXPECT_STREQ(dest, "untouched");
    t.append("\r");
    // A line is ready this time, but with n at zero there is no room even for a terminator.
    EXPECT_EQ(velk::stream_rx_ngetline(&t.io, dest, 0), 0);
    EXPECT_STREQ(dest, "untouched");
    EXPECT_EQ(t.io.rx.lines, 1);
    // Neither refused call consumed anything.
    EXPECT_EQ(t.drain_rx(), "PARTIAL\r");
}

TEST(Ngetline, LongLineComesInPiecesOfNMinusOne) {
    TestStream t(512, 512);
    std::string line;
    for (int i = 0; i < 200; ++i) line.push_back(static_cast<char>('A' + i % 26));
    t.append(line + "\n");
    char dest[129];
    // Filled with '#' so that the end of each piece depends on the terminator the call writes.
    std::fill(std::begin(dest), std::end(dest), '#');

    // One of the 128 places goes to the terminator.
    ASSERT_EQ(velk::stream_rx_ngetline(&t.io, dest, 128), 127);
    EXPECT_EQ(std::string(dest), line.substr(0, 127));
    EXPECT_EQ(t.io.rx.lines, 1) << "the line is not finished";

    // The remaining 73 letters and the CR. Only reading the CR lowers the line count.
    ASSERT_EQ(velk::stream_rx_ngetline(&t.io, dest, 128), 74);
    EXPECT_EQ(std::string(dest), line.substr(127) + "\r");
    EXPECT_EQ(t.io.rx.lines, 0);
    EXPECT_EQ(t.io.rx.free, t.io.rx.size);
}

TEST(Ngetline, StopsAfterTheFirstCr) {
    TestStream t(512, 512);
    t.append("ONE\rTWO\r");
    char dest[32];
    // The CR is part of the text and of the count: three letters and the line end.
    ASSERT_EQ(velk::stream_rx_ngetline(&t.io, dest, sizeof dest), 4);
    EXPECT_STREQ(dest, "ONE\r");
    EXPECT_EQ(t.io.rx.lines, 1);
}

TEST(Ngetline, StaleLineCountIsClearedWhenTheRingRunsDry) {
    TestStream t(512, 512);
    t.append("AB");
    t.io.rx.lines = 1; // claims a line the ring does not hold
    char dest[32];
    // The count alone lets the call start. It hands over the two bytes it finds and stops when the
    // ring is empty.
    EXPECT_EQ(velk::stream_rx_ngetline(&t.io, dest, sizeof dest), 2);
    EXPECT_STREQ(dest, "AB");
    // Left at 1, the count would keep a consumer that reads while lines are reported going round
    // on an empty ring.
    EXPECT_EQ(t.io.rx.lines, 0);
}

} // namespace
