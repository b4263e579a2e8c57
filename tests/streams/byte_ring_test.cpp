// The interrupt receive ring of every image: how much it holds under each
// policy, that a full ring loses the newest byte and nothing else, and that
// its free-running indices stay right where they wrap at their width.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "velk/byte_ring.hpp"

namespace {

using velk::ByteRing;
using velk::RingFull;

// The images' rings and two small ones whose indices wrap often.
using Controller = ByteRing<32, RingFull::one_slot_short>;
using Pod7k = ByteRing<256, RingFull::one_slot_short>;
using Pod5x = ByteRing<256, RingFull::every_slot>;
using SmallShort = ByteRing<4, RingFull::one_slot_short>;
using SmallEvery = ByteRing<4, RingFull::every_slot>;

static_assert(Controller::kCapacity == 31 && Pod7k::kCapacity == 255 && Pod5x::kCapacity == 256);
// A ring that holds all 256 needs indices wider than a byte.
static_assert(sizeof(Pod7k::Index) == 1 && sizeof(Pod5x::Index) == 2);

// Drives a ring and a plain queue side by side and reports the first
// difference: the ring must behave as a bounded queue that refuses a byte
// when it holds kCapacity.
template <class Ring>
struct Model {
    Ring ring;
    std::deque<std::uint8_t> queue;
    std::uint8_t next = 0;

    // Offers n bytes; returns how many were refused.
    std::size_t offer(std::size_t n) {
        std::size_t refused = 0;
        for (std::size_t i = 0; i < n; ++i, ++next) {
            const bool room = queue.size() < Ring::kCapacity;
            EXPECT_EQ(ring.put(next), room);
            if (room) {
                queue.push_back(next);
            } else {
                ++refused;
            }
        }
        return refused;
    }
    // Takes up to n bytes, checking each against the queue.
    void take(std::size_t n) {
        std::vector<std::uint8_t> got;
        while (got.size() < n && !ring.empty()) {
            got.push_back(ring.at(0));
            ring.drop(1);
        }
        std::vector<std::uint8_t> expected;
        while (expected.size() < got.size() && !queue.empty()) {
            expected.push_back(queue.front());
            queue.pop_front();
        }
        EXPECT_EQ(got, expected);
        check();
    }
    void check() {
        ASSERT_EQ(ring.used(), queue.size());
        EXPECT_EQ(ring.empty(), queue.empty());
        EXPECT_EQ(ring.full(), queue.size() == Ring::kCapacity);
        for (std::size_t k = 0; k < queue.size(); ++k) ASSERT_EQ(ring.at(k), queue[k]) << k;
    }
};

// Filled past its capacity from every starting position: the ring keeps the
// oldest kCapacity bytes and refuses the rest, then takes new bytes again as
// soon as one slot is freed.
template <class Ring>
void full_ring_drops_the_newest() {
    for (std::size_t start = 0; start < 2 * 256 + 3; ++start) {
        SCOPED_TRACE(start);
        Model<Ring> m;
        m.offer(start); // move both indices on to `start`
        m.take(start);
        EXPECT_EQ(m.offer(Ring::kCapacity + 5), 5u);
        m.check();
        m.take(1);
        EXPECT_EQ(m.offer(2), 1u);
        m.take(Ring::kCapacity);
        EXPECT_TRUE(m.ring.empty());
    }
}

TEST(ByteRing, AFullRingKeepsWhatWaitsAndRefusesTheNewest) {
    full_ring_drops_the_newest<Controller>();
    full_ring_drops_the_newest<Pod7k>();
    full_ring_drops_the_newest<Pod5x>();
    full_ring_drops_the_newest<SmallShort>();
    full_ring_drops_the_newest<SmallEvery>();
}

// Bursts and drains of every size mix until the indices have wrapped at
// their width many times over (past 65536 for the halfword indices).
template <class Ring>
void long_traffic_matches_a_queue() {
    Model<Ring> m;
    std::uint32_t seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        seed = seed * 1103515245u + 12345u;
        m.offer((seed >> 8) % (Ring::kCapacity + 3));
        seed = seed * 1103515245u + 12345u;
        m.take((seed >> 8) % (Ring::kCapacity + 3));
        if (testing::Test::HasFailure()) FAIL() << "round " << round;
    }
}

TEST(ByteRing, IndicesStayRightAcrossTheirWrap) {
    long_traffic_matches_a_queue<Controller>();
    long_traffic_matches_a_queue<Pod7k>();
    long_traffic_matches_a_queue<Pod5x>();
    long_traffic_matches_a_queue<SmallShort>();
    long_traffic_matches_a_queue<SmallEvery>();
}

// The transmit side takes the waiting bytes in runs that end at the end of
// the storage; the next run starts at its beginning.
TEST(ByteRing, TheOldestRunStopsAtTheEndOfTheStorage) {
    Pod5x ring;
    for (int i = 0; i < 250; ++i) ring.put(0);
    ring.drop(250);
    const std::string text = "0123456789";
    for (char ch : text) ASSERT_TRUE(ring.put(static_cast<std::uint8_t>(ch)));
    ASSERT_EQ(ring.oldest_run(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ring.oldest()), 6), "012345");
    ring.drop(6);
    ASSERT_EQ(ring.oldest_run(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ring.oldest()), 4), "6789");
    ring.drop(4);
    EXPECT_EQ(ring.oldest_run(), 0u);
    EXPECT_TRUE(ring.empty());
}

// The lower half hands on every waiting byte in order and empties the ring;
// a byte stored while it runs is handed on in the same pass.
TEST(ByteRing, DrainHandsOnEveryByteOldestFirst) {
    Controller ring;
    for (std::uint8_t b : {1, 2, 3}) ring.put(b);
    std::vector<std::uint8_t> got;
    ring.drain([&](std::uint8_t b) {
        got.push_back(b);
        if (b == 2) ring.put(9); // the interrupt comes in between
    });
    EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2, 3, 9}));
    EXPECT_TRUE(ring.empty());
    const auto stored = ring.stored();
    ring.drain([](std::uint8_t) { ADD_FAILURE() << "an empty ring hands on nothing"; });
    EXPECT_EQ(ring.stored(), stored);
}

} // namespace
