#include "board/host/timer_model.hpp"

#include <algorithm>

namespace board::host {

namespace {
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
// After a period write below the running count the counter runs on through
// the top of its 16-bit range before it meets the new period.
constexpr std::uint64_t kCounterRange = 65536;
// The update counter's range.
constexpr std::uint64_t kCountRange = std::uint64_t{1} << 32;
} // namespace

std::uint64_t TimerModel::cycle_of(std::uint64_t k) const {
    if (k <= anchor_index_) return anchor_cycle_;
    return anchor_cycle_ + first_gap_ + (k - anchor_index_ - 1) * cycles_per_update();
}

// Rounded up: the interrupt is never raised before the counter reloads.
sim::Nanos TimerModel::time_of(std::uint64_t k) const {
    const std::uint64_t c = cycle_of(k);
    const std::uint64_t hz = clock_hz_;
    return start_ns_ + (c / hz) * kNanosPerSecond + ((c % hz) * kNanosPerSecond + hz - 1) / hz;
}

std::uint64_t TimerModel::cycles_at(sim::Nanos t) const {
    const std::uint64_t rel = t > start_ns_ ? t - start_ns_ : 0;
    const std::uint64_t hz = clock_hz_;
    return (rel / kNanosPerSecond) * hz + ((rel % kNanosPerSecond) * hz) / kNanosPerSecond;
}

std::uint64_t TimerModel::last_update(sim::Nanos t, bool strict) const {
    if (strict) {
        if (t <= start_ns_) return 0;
        --t; // times are whole nanoseconds: before t means at t - 1 at the latest
    }
    const std::uint64_t c = cycles_at(t);
    if (c < anchor_cycle_) return anchor_index_ == 0 ? 0 : anchor_index_ - 1;
    if (c < anchor_cycle_ + first_gap_) return anchor_index_;
    return anchor_index_ + 1 + (c - anchor_cycle_ - first_gap_) / cycles_per_update();
}

std::uint64_t TimerModel::updates() const {
    return running_ ? last_update(clock_.now(), false) : 0;
}

std::uint64_t TimerModel::count() const {
    if (!running_) return 0;
    return std::max(last_update(clock_.now(), true), raised_);
}

sim::Nanos TimerModel::next_delivery() const { return pending_.armed() ? time_of(compare_) : 0; }

void TimerModel::arm() {
    if (!running_ || compare_ == kNever) {
        clock_.disarm(pending_);
        return;
    }
    clock_.arm(pending_, time_of(compare_), *this);
}

void TimerModel::on_event(std::uint64_t) {
    raised_ = compare_;
    ++delivered_;
    // The compare stays where it is: the counter meets it again after a wrap.
    compare_ += kCountRange;
    arm();
    if (irq_ != nullptr) kernel_.raise_irq(irq_, irq_context_);
}

void TimerModel::do_start(std::uint32_t input_clock_hz, std::uint16_t prescaler,
                          std::uint16_t period) {
    running_ = true;
    clock_hz_ = input_clock_hz;
    prescaler_ = prescaler;
    period_ = period;
    start_ns_ = clock_.now();
    anchor_index_ = 0;
    anchor_cycle_ = 0;
    first_gap_ = cycles_per_update();
    raised_ = 0;
    compare_ = kNever;
    arm();
}

void TimerModel::do_set_period(std::uint16_t period) {
    if (!running_) {
        period_ = period;
        return;
    }
    const sim::Nanos now = clock_.now();
    const std::uint64_t last = last_update(now, false);
    const std::uint64_t last_cycle = cycle_of(last);
    const std::uint64_t tick = prescaler_ + 1u;
    const std::uint64_t count = (cycles_at(now) - last_cycle) / tick;
    first_gap_ = (count <= period ? period + 1u : kCounterRange + period + 1u) * tick;
    anchor_index_ = last;
    anchor_cycle_ = last_cycle;
    period_ = period;
    if (compare_ != kNever) arm();
}

void TimerModel::do_attach_irq(IrqHandler h, void* context) {
    irq_ = h;
    irq_context_ = context;
}

// The next update whose count, in the counter's 32 bits, equals `value`: a
// value equal to the count now is met after a full wrap.
void TimerModel::do_interrupt_at(std::uint32_t value) {
    if (!running_) return;
    const std::uint64_t now = count();
    std::uint64_t ahead = static_cast<std::uint32_t>(value - static_cast<std::uint32_t>(now));
    if (ahead == 0) ahead = kCountRange;
    const std::uint64_t k = now + ahead;
    // Asking again for the update already pending keeps its place among the
    // events of the same moment.
    if (k == compare_ && pending_.armed()) return;
    compare_ = k;
    arm();
}

void TimerModel::do_interrupt_off() {
    compare_ = kNever;
    arm();
}

} // namespace board::host
