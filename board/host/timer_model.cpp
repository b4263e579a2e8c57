#include "board/host/timer_model.hpp"

#include <algorithm>
#include <limits>

namespace board::host {

namespace {
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
// After a period write below the running count the counter runs on through
// the top of its 16-bit range before it meets the new period.
constexpr std::uint64_t kCounterRange = 65536;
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

sim::Nanos TimerModel::next_delivery() const {
    return armed_index_ != 0 ? time_of(armed_index_) : 0;
}

void TimerModel::catch_up() {
    if (!running_) return;
    const std::uint64_t past = last_update(clock_.now(), true);
    const std::uint64_t limit = std::min(past, deliver_from_ - 1);
    if (limit > seen_) {
        withheld_ += limit - seen_;
        seen_ = limit;
    }
}

void TimerModel::arm() {
    ++generation_;
    armed_index_ = 0;
    if (!running_ || irq_ == nullptr || deliver_from_ == kNever) return;
    armed_index_ = deliver_from_;
    clock_.schedule_at(time_of(armed_index_), *this, generation_);
}

void TimerModel::on_event(std::uint64_t generation) {
    if (generation != generation_ || armed_index_ == 0) return;
    const std::uint64_t k = armed_index_;
    catch_up();
    // Events that share this nanosecond with the delivered one were withheld too.
    if (seen_ + 1 < k) {
        withheld_ += k - 1 - seen_;
    }
    seen_ = k;
    deliver_from_ = k + 1; // a skip is used up by the event that ends it
    ++delivered_;
    arm(); // before the handler, which may withhold the next ones
    kernel_.raise_irq(irq_, irq_context_);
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
    seen_ = 0;
    deliver_from_ = 1;
    withheld_ = 0;
    arm();
}

void TimerModel::do_set_period(std::uint16_t period) {
    if (!running_) {
        period_ = period;
        return;
    }
    catch_up();
    const sim::Nanos now = clock_.now();
    const std::uint64_t last = last_update(now, false);
    const std::uint64_t last_cycle = cycle_of(last);
    const std::uint64_t tick = prescaler_ + 1u;
    const std::uint64_t count = (cycles_at(now) - last_cycle) / tick;
    first_gap_ = (count < period ? period : kCounterRange + period) * tick;
    anchor_index_ = last;
    anchor_cycle_ = last_cycle;
    period_ = period;
    arm();
}

void TimerModel::do_attach_irq(IrqHandler h, void* context) {
    catch_up();
    if (running_) {
        // Events that passed with no handler attached were never raised.
        const std::uint64_t past = last_update(clock_.now(), true);
        if (past >= deliver_from_ && deliver_from_ != kNever) {
            seen_ = past;
            deliver_from_ = past + 1;
        }
    }
    irq_ = h;
    irq_context_ = context;
    arm();
}

void TimerModel::do_skip(std::uint32_t n) {
    if (!running_) return;
    catch_up();
    deliver_from_ = seen_ + 1 + n;
    arm();
}

void TimerModel::do_suspend_until_kick() {
    if (!running_) return;
    catch_up();
    deliver_from_ = kNever;
    arm();
}

void TimerModel::do_kick() {
    if (!running_) return;
    catch_up();
    if (deliver_from_ > seen_ + 1) {
        deliver_from_ = seen_ + 1;
        arm();
    }
}

std::uint32_t TimerModel::do_take_withheld() {
    catch_up();
    const std::uint64_t n =
        std::min<std::uint64_t>(withheld_, std::numeric_limits<std::uint32_t>::max());
    withheld_ -= n;
    return static_cast<std::uint32_t>(n);
}

} // namespace board::host
