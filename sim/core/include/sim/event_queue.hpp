// The world's one clock and its queue of timed events.
#pragma once
#include <cstddef>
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

class EventQueue;

// One pending time that can be moved: arming it again replaces the time it
// was armed for, so a deadline brought forward leaves no stale event behind.
// Its owner disarms it (or calls forget) before it goes away.
class Timer {
  public:
    Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    bool armed() const { return slot_ != kNone; }

  private:
    friend class EventQueue;
    static constexpr std::size_t kNone = ~std::size_t{0};
    std::size_t slot_ = kNone; // its entry's place in the heap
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
    // Arms `timer` for `when`, in place of the time it was armed for: it
    // then fires as an event scheduled now for `when` would.
    void arm(Timer& timer, Nanos when, EventHandler& handler, std::uint64_t arg = 0);
    void disarm(Timer& timer);
    Nanos armed_for(const Timer& timer) const { return heap_[timer.slot_].when; }

    bool empty() const;
    Nanos next_time() const; // of a queue that is not empty
    std::size_t pending() const;

    // Advances the clock to the earliest event and fires it. Returns false
    // when the queue is empty or the next event lies after `limit`.
    bool fire_next(Nanos limit);

    // Moves the clock forward without firing anything (time passes quietly).
    void advance_to(Nanos when);

    // Drops every pending event of a handler that is going away (a model or
    // kernel torn down by a power cycle), its timers' included.
    void forget(const EventHandler& handler);

  private:
    struct Entry {
        Nanos when;
        std::uint64_t seq;
        EventHandler* handler;
        std::uint64_t arg;
        Timer* timer; // null for a one-off event
        bool before(const Entry& o) const { return when != o.when ? when < o.when : seq < o.seq; }
    };
    // A binary min-heap on (when, seq) that keeps every timer told where its
    // entry sits, so a timer moves in place.
    void place(std::size_t i, const Entry& e);
    void sift_up(std::size_t i, Entry e);
    void sift_down(std::size_t i, Entry e);
    void remove_at(std::size_t i);
    void settle_top();

    std::vector<Entry> heap_;
    Nanos now_ = 0;
    std::uint64_t seq_ = 0;
    // The top's entry may be the last timer fired, left there so that arming
    // it again moves it: disarmed (fired), or armed again and not yet moved
    // down to its place (moved).
    enum class Top : std::uint8_t { in_order, fired, moved };
    Top top_ = Top::in_order;
};

} // namespace sim
