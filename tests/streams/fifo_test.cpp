// The syslog ring: it keeps the newest text and counts line ends forever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/host/ctl_host.hpp"
#include "velk/fifo.hpp"

namespace {

// A ring over heap storage. The start pointer has to be set before fifo_init, which builds the
// other pointers from it.
struct Syslog {
    static constexpr std::uint16_t kSize = 4095;
    std::vector<std::uint8_t> storage = std::vector<std::uint8_t>(kSize);
    velk::fifo_buf fifo{};
    explicit Syslog(board::HostCtl* kernel = nullptr) {
        fifo.start = storage.data();
        fifo.kernel = kernel;
        velk::fifo_init(&fifo, kSize);
    }
    std::string contents() const {
        // One byte more than the ring holds, because fifo_copy spends one on the terminator. The
        // string is then cut to the count returned.
        std::string out(kSize + 1, '\0');
        out.resize(velk::fifo_copy(&fifo, out.data(), static_cast<std::uint16_t>(out.size())));
        return out;
    }
};

// Gives characters from '!' to 'z', repeating every 90. Passing the length so far as from
// continues the sequence across messages, so lost or shifted bytes show up.
std::string pattern(std::size_t n, std::size_t from = 0) {
    std::string s;
    for (std::size_t i = from; i < from + n; ++i) s.push_back(static_cast<char>('!' + i % 90));
    return s;
}

TEST(Fifo, InitLeavesAnEmptyRingOverTheWholeStorage) {
    Syslog s;
    EXPECT_EQ(s.fifo.size, 4095);
    EXPECT_EQ(s.fifo.free, 4095);
    EXPECT_EQ(s.fifo.read, s.fifo.start);
    EXPECT_EQ(s.fifo.write, s.fifo.start);
    // Points at the last byte itself, not one past it.
    EXPECT_EQ(s.fifo.last, s.fifo.start + 4094);
    EXPECT_EQ(s.contents(), "");
}

TEST(Fifo, KeepsTheNewest4095BytesWritten) {
    Syslog s;
    std::string all;
    // Uneven message lengths so the wrap falls inside a message.
    for (std::size_t len : {1000u, 3000u, 95u, 4095u, 7u, 2500u}) {
        const std::string msg = pattern(len, all.size());
        EXPECT_EQ(velk::fifo_puts(&s.fifo, msg.c_str()), static_cast<int>(len));
        all += msg;
        // The totals run 1000, 4000, 4095, 8190, 8197 and 10697, so the ring is filled exactly
        // once and overwritten from then on.
        const std::size_t kept = std::min<std::size_t>(all.size(), 4095);
        ASSERT_EQ(s.contents(), all.substr(all.size() - kept))
            << "after " << all.size() << " bytes";
    }
    // A full ring stays full: new bytes replace old ones without freeing any.
    EXPECT_EQ(s.fifo.free, 0);
}

TEST(Fifo, OverwritesTheOldestOneByteAtATime) {
    Syslog s;
    const std::string full = pattern(4095);
    velk::fifo_puts(&s.fifo, full.c_str());
    ASSERT_EQ(s.contents(), full);
    velk::fifo_puts(&s.fifo, "Z");
    EXPECT_EQ(s.contents(), full.substr(1) + "Z");
    velk::fifo_puts(&s.fifo, "YX");
    // Three bytes have been added to a full ring by now, so the three oldest are gone.
    EXPECT_EQ(s.contents(), full.substr(3) + "ZYX");
}

TEST(Fifo, CountsEveryCrAndLfEverWritten) {
    Syslog s;
    velk::fifo_puts(&s.fifo, "boot\r\n");
    velk::fifo_puts(&s.fifo, "a\nb\rc");
    // CR and LF count separately: two from "boot" and two from the second text.
    EXPECT_EQ(s.fifo.lines, 4u);
    // Far more line ends than the ring can hold: the count never goes back.
    for (int i = 0; i < 10000; ++i) velk::fifo_puts(&s.fifo, "x\n");
    EXPECT_EQ(s.fifo.lines, 10004u);
}

TEST(Fifo, CopyIsLimitedByTheDestination) {
    Syslog s;
    velk::fifo_puts(&s.fifo, "HELLO");
    char out[4];
    // Four bytes of room give three characters and the terminator.
    EXPECT_EQ(velk::fifo_copy(&s.fifo, out, sizeof out), 3);
    EXPECT_STREQ(out, "HEL");
    // Without room for even a terminator, nothing is copied.
    EXPECT_EQ(velk::fifo_copy(&s.fifo, out, 0), 0);
}

} // namespace
