// Link faults where a link meets a controller's USART: what crosses, what is
// lost or garbled, and what each costs on the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/host/ctl_host.hpp"
#include "board/host/usart_model.hpp"
#include "sim/line_faults.hpp"
#include "sim/peer.hpp"

namespace {

using sim::kMillisecond;
using sim::Nanos;

// A USART with a peer on its link, the faults in between.
class LinkFaults : public ::testing::Test {
  protected:
    LinkFaults() {
        usart.init(board::UsartConfig{});
        usart.set_faults(&faults);
    }

    // What the chip reads of bytes arriving one frame apart.
    std::vector<std::uint8_t> receive(const std::string& text) {
        std::vector<std::uint8_t> got;
        for (char ch : text) {
            usart.on_byte(static_cast<std::uint8_t>(ch));
            if (usart.rx_not_empty()) got.push_back(usart.read_data());
            run_for(frame);
        }
        return got;
    }
    // Sends through the DMA; returns what the peer heard and when the line was free.
    std::string send(const std::string& text, Nanos* free_at = nullptr) {
        peer.take_text();
        usart.dma_tx_start(reinterpret_cast<const std::uint8_t*>(text.data()),
                           static_cast<std::uint16_t>(text.size()));
        if (free_at != nullptr) *free_at = usart.tx_lane().busy_until();
        run_for(100 * kMillisecond);
        return peer.take_text();
    }
    void run_for(Nanos t) {
        const Nanos until = clock.now() + t;
        while (clock.fire_next(until)) {
        }
        clock.advance_to(until);
    }
    static std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

    sim::EventQueue clock;
    board::HostCtl kernel{clock};
    board::host::UsartModel usart{kernel, clock};
    sim::Peer peer{clock};
    sim::SerialLink link{{usart.tx_lane(), usart}, {peer.tx_lane(), peer}};
    sim::LineFaults faults;
    const Nanos frame = sim::LineTiming{}.frame_time();
};

TEST_F(LinkFaults, ACleanLinkCarriesEveryByteBothWays) {
    EXPECT_EQ(receive("CAN\r"), bytes("CAN\r"));
    EXPECT_EQ(send("CA020N\r\n"), "CA020N\r\n");
    EXPECT_EQ(faults.dropped() + faults.corrupted(), 0u);
}

TEST_F(LinkFaults, UnpluggedCarriesNothingEitherWayButTheLineStillTakesItsTime) {
    Nanos clean_free = 0, unplugged_free = 0;
    const Nanos start = clock.now();
    send("12345678", &clean_free);
    faults.set_plugged(false);
    const Nanos start2 = clock.now();
    EXPECT_EQ(send("12345678", &unplugged_free), "");
    EXPECT_EQ(unplugged_free - start2, clean_free - start);
    EXPECT_TRUE(receive("CAN\r").empty());
    EXPECT_EQ(faults.dropped(), 12u);
    faults.set_plugged(true);
    EXPECT_EQ(receive("CAN\r"), bytes("CAN\r"));
}

TEST_F(LinkFaults, RatesFollowTheSeedAndAGarbledByteHasOneBitFlipped) {
    const std::string text(400, 'U');
    auto run = [&](double drop, double corrupt, std::uint64_t seed) {
        faults.set_rates(drop, corrupt, seed);
        return receive(text);
    };
    const auto first = run(0.25, 0.25, 42);
    EXPECT_EQ(run(0.25, 0.25, 42), first);
    EXPECT_NE(run(0.25, 0.25, 43), first);
    // Roughly a quarter lost, a quarter of the rest garbled.
    EXPECT_GT(first.size(), 250u);
    EXPECT_LT(first.size(), 350u);
    int garbled = 0;
    for (std::uint8_t b : first) {
        const unsigned diff = b ^ 'U';
        EXPECT_TRUE(diff == 0 || (diff & (diff - 1)) == 0) << "more than one bit flipped";
        garbled += diff != 0;
    }
    EXPECT_GT(garbled, 40);
    EXPECT_LT(garbled, 110);
    EXPECT_TRUE(run(1, 0, 7).empty());
    EXPECT_EQ(run(0, 0, 7), bytes(text));
}

TEST_F(LinkFaults, ABreakIsOneZeroFrameThenNothingUntilTheLineIsIdle) {
    usart.receive_break(10 * kMillisecond);
    ASSERT_TRUE(usart.rx_not_empty());
    EXPECT_EQ(usart.read_data(), 0);
    EXPECT_TRUE(receive("CAN\r").empty()); // sent while the line is held low
    run_for(10 * kMillisecond);
    EXPECT_EQ(receive("CAN\r"), bytes("CAN\r"));
}

} // namespace
