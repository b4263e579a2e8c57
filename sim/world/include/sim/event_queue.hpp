// The world's one clock and its queue of timed events.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

using Nanos = std::uint64_t;

constexpr Nanos kMicrosecond = 1000;
constexpr Nanos kMillisecond = 1000 * kMicrosecond;
constexpr Nanos kSecond = 1000 * kMillisecond;

// Something that happens at a virtual time. The argument lets one handler
// serve several kinds of event (a model with many pins, a kernel with many
// timers) without allocating a closure per event.
class EventHandler {
  public:
    virtual void on_event(std::uint64_t arg) = 0;

  protected:
    ~EventHandler() = default;
};

class EventQueue {
  public:
    Nanos now() const { return now_; }

    // Events at the same time fire in the order they were scheduled, so a
    // run is the same every time.
    void schedule_at(Nanos when, EventHandler& handler, std::uint64_t arg = 0);
    void schedule_in(Nanos delay, EventHandler& handler, std::uint64_t arg = 0) {
        schedule_at(now_ + delay, handler, arg);
    }

    bool empty() const { return heap_.empty(); }
    Nanos next_time() const { return heap_.front().when; }

    // Advances the clock to the earliest event and fires it. Returns false
    // when the queue is empty or the next event lies after `limit`.
    bool fire_next(Nanos limit);

    // Moves the clock forward without firing anything (time passes quietly).
    void advance_to(Nanos when);

    // Drops every pending event of a handler that is going away (a model or
    // kernel torn down by a power cycle).
    void forget(const EventHandler& handler);

  private:
    struct Entry {
        Nanos when;
        std::uint64_t seq;
        EventHandler* handler;
        std::uint64_t arg;
        bool operator>(const Entry& o) const {
            return when != o.when ? when > o.when : seq > o.seq;
        }
    };
    std::vector<Entry> heap_; // a min-heap on (when, seq)
    Nanos now_ = 0;
    std::uint64_t seq_ = 0;
};

} // namespace sim
