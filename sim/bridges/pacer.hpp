// Real-time pacing: which virtual time the world should have reached at a
// given wall-clock time, and when on the wall clock a virtual time is due.
//
// Virtual time runs at `factor` times the wall clock from an anchor pair
// (wall, virtual). Every change of rate re-anchors at the present, so the
// mapping is continuous: virtual time never runs backwards and never jumps.
// When the simulation cannot keep up, `slip` gives up the deficit instead of
// racing to catch up later, which a connected host would see as a jump.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/event_queue.hpp"

namespace sim {

using WallNanos = std::int64_t; // a steady wall clock, in nanoseconds

struct Speed {
    // `max`: as fast as the host CPU allows while no host port is open, and
    // at 1× while one is (a program talking to the instrument needs its
    // time-outs to mean what they say).
    bool max = false;
    double factor = 1.0; // used when !max; > 0

    static constexpr double kMinFactor = 0.01;
    static constexpr double kMaxFactor = 1e6;
    // The range as every message states it.
    static constexpr const char* kRangeText = "a factor from 0.01 to 1000000";
    static bool in_range(double f) { return f >= kMinFactor && f <= kMaxFactor; }

    // "1", "2.5", "0.1", "max". Returns nullopt for anything else, for
    // factors outside [kMinFactor, kMaxFactor] and for non-finite ones.
    static std::optional<Speed> parse(std::string_view text);
    std::string text() const; // "max" or the factor, shortest form
    bool operator==(const Speed&) const = default;
};

// The knobs of qvsim's loop.
struct PacingLimits {
    // How much virtual time with events in it runs in one go before the loop
    // looks at its terminals and sockets again.
    Nanos max_step = 20 * kMillisecond;
    // Running this far behind the wall clock, pacing gives up the deficit
    // rather than rush through it.
    WallNanos max_lag = 100'000'000;
    // Events due sooner than this after the last wake-up are run together
    // with later ones: a kernel tick every millisecond would otherwise wake
    // qvsim a thousand times a second while nobody is talking to it.
    WallNanos granularity = 10'000'000;
    // For this long after a host sent bytes, events run at their own time
    // instead. A reply takes the device a few milliseconds of work spread
    // over USB frames and task switches; at the coarse granularity the loop
    // would sleep through them and every round trip would grow by a whole
    // 10 ms. An open ends it: a host program configures its terminal and
    // flushes its input after opening, and output that raced ahead of that
    // flush (the welcome text) would be lost; the coarse beat leaves it time.
    WallNanos attentive_window = 250'000'000;
    WallNanos attentive_granularity = 1'000'000;
};

class Pacer {
  public:
    Pacer(Speed speed, WallNanos wall, Nanos virt) : speed_(speed) { anchor(wall, virt); }

    const Speed& speed() const { return speed_; }
    // At `max` with no host open the world runs flat out: no pacing at all.
    bool flat_out() const { return speed_.max && !hosts_open_; }
    // The rate in force now (1 for `max` while a host is open).
    double factor() const { return speed_.max ? 1.0 : speed_.factor; }

    // Both take effect at (wall, virt), the present: virt is the world's time.
    void set_speed(Speed speed, WallNanos wall, Nanos virt);
    void set_hosts_open(bool open, WallNanos wall, Nanos virt);

    // The virtual time due at `wall` (never before the anchor). Meaningless
    // while flat out.
    Nanos target(WallNanos wall) const;
    // The wall time at which `virt` is due (rounded up, so that target() of
    // the answer has reached virt).
    WallNanos deadline(Nanos virt) const;

    // The world is at `virt` although target(wall) lies further on: restart
    // the mapping from here, losing the deficit.
    void slip(WallNanos wall, Nanos virt) { anchor(wall, virt); }

    // One turn of the loop. `now` is the world's time, `next_event` its
    // earliest pending event (nullopt: none).
    //
    // How far to run the world now: to the virtual time due, in steps of at
    // most max_step while there are events on the way (quiet time passes in
    // one go); flat out, one step.
    Nanos run_to(WallNanos wall, Nanos now, std::optional<Nanos> next_event,
                 const PacingLimits& limits) const;
    // After running: give up a deficit beyond max_lag.
    void catch_up(WallNanos wall, Nanos now, const PacingLimits& limits);
    // A host sent bytes at `wall`: it is waiting for an answer.
    void note_host_bytes(WallNanos wall) { last_host_bytes_ = wall; }
    // A host opened or closed a port.
    void note_host_opened() { last_host_bytes_.reset(); }
    // How long the loop may then wait on its descriptors (nullopt: until one
    // is ready): 0 while behind or flat out with work, else until the next
    // event is due but at least `granularity` (`attentive_granularity`
    // within `attentive_window` of the last note_host_bytes).
    std::optional<WallNanos> wait(WallNanos wall, Nanos now, std::optional<Nanos> next_event,
                                  const PacingLimits& limits) const;

  private:
    void anchor(WallNanos wall, Nanos virt) {
        wall0_ = wall;
        virt0_ = virt;
    }

    Speed speed_;
    bool hosts_open_ = false;
    std::optional<WallNanos> last_host_bytes_;
    WallNanos wall0_ = 0;
    Nanos virt0_ = 0;
};

} // namespace sim
