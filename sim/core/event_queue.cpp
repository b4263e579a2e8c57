#include "sim/event_queue.hpp"

namespace sim {

void EventQueue::place(std::size_t i, const Entry& e) {
    heap_[i] = e;
    if (e.timer != nullptr) e.timer->slot_ = i;
}

void EventQueue::sift_up(std::size_t i, Entry e) {
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!e.before(heap_[parent])) break;
        place(i, heap_[parent]);
        i = parent;
    }
    place(i, e);
}

void EventQueue::sift_down(std::size_t i, Entry e) {
    const std::size_t n = heap_.size();
    for (;;) {
        std::size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && heap_[child + 1].before(heap_[child])) ++child;
        if (!heap_[child].before(e)) break;
        place(i, heap_[child]);
        i = child;
    }
    place(i, e);
}

void EventQueue::remove_at(std::size_t i) {
    if (heap_[i].timer != nullptr) heap_[i].timer->slot_ = Timer::kNone;
    const Entry last = heap_.back();
    heap_.pop_back();
    if (i == heap_.size()) return;
    if (i > 0 && last.before(heap_[(i - 1) / 2]))
        sift_up(i, last);
    else
        sift_down(i, last);
}

void EventQueue::schedule_at(Nanos when, EventHandler& handler, std::uint64_t arg) {
    settle_top();
    if (when < now_) when = now_;
    heap_.push_back(Entry{});
    sift_up(heap_.size() - 1, Entry{when, seq_++, &handler, arg, nullptr});
}

void EventQueue::arm(Timer& timer, Nanos when, EventHandler& handler, std::uint64_t arg) {
    if (when < now_) when = now_;
    const Entry e{when, seq_++, &handler, arg, &timer};
    if (top_ != Top::in_order && heap_.front().timer == &timer) {
        // The timer that fired last is armed again, from its own event or
        // by what it woke: its entry takes the new time where it stands and
        // moves down once, when the queue is next asked.
        place(0, e);
        top_ = Top::moved;
        return;
    }
    settle_top();
    if (!timer.armed()) {
        heap_.push_back(Entry{});
        sift_up(heap_.size() - 1, e);
        return;
    }
    // A fresh sequence number orders the moved entry after everything
    // already scheduled for the same time, as a new event would be.
    const std::size_t i = timer.slot_;
    if (i > 0 && e.before(heap_[(i - 1) / 2]))
        sift_up(i, e);
    else
        sift_down(i, e);
}

void EventQueue::disarm(Timer& timer) {
    settle_top();
    if (timer.armed()) remove_at(timer.slot_);
}

// A timer's entry stays at the top while its event runs, disarmed, so that
// arming it again there, as a kernel's wake-up is armed from its own event
// and again by the task it woke, moves the entry instead of adding one.
// Nothing else can pass it meanwhile: every other entry is due no sooner
// and was scheduled later, and any other use of the queue puts it in order
// first.
bool EventQueue::fire_next(Nanos limit) {
    settle_top();
    if (heap_.empty() || heap_.front().when > limit) return false;
    const Entry e = heap_.front();
    if (e.timer != nullptr) {
        e.timer->slot_ = Timer::kNone;
        top_ = Top::fired;
    } else {
        remove_at(0);
    }
    now_ = e.when;
    e.handler->on_event(e.arg);
    if (top_ == Top::fired) settle_top(); // not armed again: the entry goes
    return true;
}

// Puts the top in order: the entry of a timer that fired and was not armed
// again is taken off (its timer may be gone by now, so it is not touched),
// a timer armed again at the top moves down to its place.
void EventQueue::settle_top() {
    if (top_ == Top::in_order) return;
    if (top_ == Top::moved) {
        top_ = Top::in_order;
        sift_down(0, heap_.front());
        return;
    }
    top_ = Top::in_order;
    const Entry last = heap_.back();
    heap_.pop_back();
    if (!heap_.empty()) sift_down(0, last);
}

bool EventQueue::empty() const { return pending() == 0; }

std::size_t EventQueue::pending() const { return heap_.size() - (top_ == Top::fired ? 1 : 0); }

// Out of order, only the top can be: the earliest is it or one of its children.
Nanos EventQueue::next_time() const {
    const Entry* first = top_ == Top::fired ? nullptr : &heap_.front();
    for (std::size_t i = 1; i <= 2 && i < heap_.size(); ++i)
        if (first == nullptr || heap_[i].before(*first)) first = &heap_[i];
    return first->when;
}

void EventQueue::advance_to(Nanos when) {
    if (when > now_) now_ = when;
}

void EventQueue::forget(const EventHandler& handler) {
    settle_top();
    std::size_t kept = 0;
    for (const Entry& e : heap_) {
        if (e.handler != &handler)
            heap_[kept++] = e;
        else if (e.timer != nullptr)
            e.timer->slot_ = Timer::kNone;
    }
    heap_.resize(kept);
    for (std::size_t i = kept / 2; i-- > 0;) sift_down(i, heap_[i]);
    for (std::size_t i = 0; i < kept; ++i)
        if (heap_[i].timer != nullptr) heap_[i].timer->slot_ = i;
}

} // namespace sim
