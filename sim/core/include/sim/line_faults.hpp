// Faults on a serial link, for tests of what the images do when a cable
// fails: the link pulled out, bytes lost or garbled at a rate, a line break.
//
// The decisions come from a seeded generator of its own, drawn once a byte
// in the order the bytes cross, so a run with the same seed loses and
// garbles the same bytes on every machine. A garbled byte has one bit
// flipped, as a noise spike flips it.
#pragma once
#include <cstdint>

#include "sim/event_queue.hpp"

namespace sim {

class LineFaults {
  public:
    bool plugged() const { return plugged_; }
    void set_plugged(bool plugged) { plugged_ = plugged; }

    double drop_rate() const { return drop_rate_; }
    double corrupt_rate() const { return corrupt_rate_; }
    std::uint64_t seed() const { return seed_; }
    // Rates from 0 to 1; the generator starts over from `seed`.
    void set_rates(double drop_rate, double corrupt_rate, std::uint64_t seed) {
        drop_rate_ = drop_rate;
        corrupt_rate_ = corrupt_rate;
        seed_ = seed;
        state_ = seed;
    }

    // The line is held low until `until`: what arrives meanwhile is lost.
    void hold_low_until(Nanos until) { low_until_ = until; }
    bool held_low(Nanos at) const { return at < low_until_; }

    // Whether nothing is asked of the link.
    bool clean() const { return plugged_ && drop_rate_ == 0 && corrupt_rate_ == 0; }

    // One byte crossing the link: false when it is lost; it may come out
    // with a bit flipped.
    bool pass(std::uint8_t& byte) {
        if (!plugged_) {
            ++dropped_;
            return false;
        }
        if (drop_rate_ > 0 && uniform() < drop_rate_) {
            ++dropped_;
            return false;
        }
        if (corrupt_rate_ > 0 && uniform() < corrupt_rate_) {
            byte = static_cast<std::uint8_t>(byte ^ (1u << (next() % 8)));
            ++corrupted_;
        }
        return true;
    }

    std::uint64_t dropped() const { return dropped_; }
    std::uint64_t corrupted() const { return corrupted_; }

  private:
    // splitmix64: small, fast, the same sequence everywhere.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    bool plugged_ = true;
    double drop_rate_ = 0;
    double corrupt_rate_ = 0;
    std::uint64_t seed_ = 0;
    std::uint64_t state_ = 0;
    Nanos low_until_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t corrupted_ = 0;
};

} // namespace sim
