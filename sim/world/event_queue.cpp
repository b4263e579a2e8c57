#include "sim/event_queue.hpp"

namespace sim {

void EventQueue::schedule_at(Nanos when, EventHandler& handler, std::uint64_t arg) {
    if (when < now_) when = now_;
    heap_.push(Entry{when, seq_++, &handler, arg});
}

bool EventQueue::fire_next(Nanos limit) {
    if (heap_.empty() || heap_.top().when > limit) return false;
    Entry e = heap_.top();
    heap_.pop();
    now_ = e.when;
    e.handler->on_event(e.arg);
    return true;
}

void EventQueue::advance_to(Nanos when) {
    if (when > now_) now_ = when;
}

} // namespace sim
