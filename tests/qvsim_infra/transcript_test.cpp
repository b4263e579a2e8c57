/*
 * Checks how recorded traffic becomes text, one line for each line sent. Bytes gather per port
 * until an LF, a change of direction, a pause, the length limit or a flush writes them out. Each
 * record carries two times: the virtual one stamps the line, the other serves only to measure
 * idleness.
 */
#include "bridges/transcript.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The span refers to the caller's characters and copies nothing, so it must not outlive the string
// behind it.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Transcript, EscapesControlAndNonAsciiBytes) {
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"abc XYZ~", "abc XYZ~"},
        {"\r\n", "\\r\\n"},
        {"a\\b", "a\\\\b"},
        {std::string("\0\t\x1b\x7f\x80\xff", 6), "\\x00\\x09\\x1B\\x7F\\x80\\xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(sim::escape_bytes(bytes(c.in)), c.out);
    EXPECT_EQ(sim::format_virtual_time(12 * sim::kSecond + 191 * sim::kMicrosecond),
              "12.000191000");
    EXPECT_EQ(sim::format_virtual_time(0), "0.000000000");
}

TEST(Transcript, OneLinePerLineStampedWithItsFirstByte) {
    std::ostringstream out;
    sim::Transcript t(out);
    t.record("v24", sim::Direction::to_device, bytes("*ID"), 1000, 0);
    t.record("v24", sim::Direction::to_device, bytes("N?\r\nnext"), 2000, 0);
    // Both pieces form one line stamped 1000 ns, when its first byte came. "next" began at 2000 ns
    // and is still held back.
    EXPECT_EQ(out.str(), "0.000001000 v24 h>d *IDN?\\r\\n\n");
    // The other direction speaking ends the partial line first.
    t.record("v24", sim::Direction::to_host, bytes("ok\r\n"), 3000, 0);
    // Another port does not.
    t.record("pod", sim::Direction::to_host, bytes("p"), 4000, 0);
    EXPECT_EQ(out.str(), "0.000001000 v24 h>d *IDN?\\r\\n\n"
                         "0.000002000 v24 h>d next\n"
                         "0.000003000 v24 d>h ok\\r\\n\n");
    t.flush_all();
    EXPECT_EQ(out.str().substr(out.str().rfind("0.000004")), "0.000004000 pod d>h p\n");
}

TEST(Transcript, PartialLineIsWrittenOnceIdle) {
    std::ostringstream out;
    sim::Transcript t(out, 100);
    EXPECT_FALSE(t.idle_deadline());
    t.record("cdc-b", sim::Direction::to_host, bytes(">"), 5, 1000);
    // 1000 from the last argument plus the limit of 100; the virtual time of 5 plays no part.
    EXPECT_EQ(t.idle_deadline(), 1100);
    t.flush_idle(1099);
    EXPECT_EQ(out.str(), "");
    t.flush_idle(1100);
    EXPECT_EQ(out.str(), "0.000000005 cdc-b d>h >\n");
    EXPECT_FALSE(t.idle_deadline());
}

TEST(Transcript, EndlessLineIsCut) {
    std::ostringstream out;
    sim::Transcript t(out);
    // One byte more than fits. The cut writes kMaxLine characters, and the extra one is not in the
    // output yet.
    const std::string lot(sim::Transcript::kMaxLine + 1, 'a');
    t.record("pod", sim::Direction::to_device, bytes(lot), 0, 0);
    EXPECT_EQ(out.str(),
              "0.000000000 pod h>d " + std::string(sim::Transcript::kMaxLine, 'a') + "\n");
}

} // namespace
