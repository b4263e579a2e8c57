/*
 * Keeps pending events in a binary heap and moves the virtual clock forward as they fire, never
 * back.
 */
#include "sim/event_queue.hpp"

#include <algorithm>

namespace sim {

void EventQueue::schedule_at(Nanos when, EventHandler& handler, std::uint64_t arg) {
    // A time already past becomes now, which keeps the clock from running backwards.
    if (when < now_) when = now_;
    heap_.push_back(Entry{when, seq_++, &handler, arg});
    std::push_heap(heap_.begin(), heap_.end(), std::greater<>{});
}

bool EventQueue::fire_next(Nanos limit) {
    if (heap_.empty() || heap_.front().when > limit) return false;
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<>{});
    // Copied and popped before the call, because the handler may schedule events and reallocate
    // the heap.
    const Entry e = heap_.back();
    heap_.pop_back();
    now_ = e.when;
    e.handler->on_event(e.arg);
    return true;
}

void EventQueue::advance_to(Nanos when) {
    if (when > now_) now_ = when;
}

void EventQueue::forget(const EventHandler& handler) {
    std::erase_if(heap_, [&](const Entry& e) { return e.handler == &handler; });
    std::make_heap(heap_.begin(), heap_.end(), std::greater<>{});
}

} // namespace sim
