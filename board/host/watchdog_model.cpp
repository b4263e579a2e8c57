#include "board/host/watchdog_model.hpp"

namespace board::host {

namespace {
// An event's argument: the generation of the setting it belongs to, and its kind.
constexpr std::uint64_t kResetEvent = 1;
} // namespace

WatchdogModel::WatchdogModel(sim::EventQueue& clock, HostCtl& kernel,
                             std::function<void()> on_reset, bool reset_flag)
    : clock_(clock), kernel_(kernel), on_reset_(std::move(on_reset)), reset_flag_(reset_flag) {}

WatchdogModel::~WatchdogModel() { clock_.forget(*this); }

bool WatchdogModel::do_take_reset_flag() {
    const bool was = reset_flag_;
    reset_flag_ = false;
    return was;
}

void WatchdogModel::do_start(std::uint8_t counter) {
    running_ = true;
    set(counter);
}

// The counter can only be written once the watchdog runs.
void WatchdogModel::do_reload(std::uint8_t counter) {
    if (running_) set(counter);
}

std::uint8_t WatchdogModel::do_counter() {
    if (!running_) return counter_;
    const sim::Nanos counts = (clock_.now() - set_at_) / kCountPeriod;
    const sim::Nanos left = static_cast<sim::Nanos>(counter_) - counts;
    return static_cast<std::uint8_t>(left < 0x3F ? 0x3F : left);
}

void WatchdogModel::set(std::uint8_t counter) {
    counter_ = counter & 0x7F;
    set_at_ = clock_.now();
    ++generation_;
    if ((counter_ & 0x40) == 0) {
        clock_.schedule_in(0, *this, generation_ << 1 | kResetEvent);
        return;
    }
    clock_.schedule_in(static_cast<sim::Nanos>(counter_ - 0x40) * kCountPeriod, *this,
                       generation_ << 1);
}

void WatchdogModel::on_event(std::uint64_t arg) {
    if ((arg >> 1) != generation_ || reset_requested_) return;
    if ((arg & kResetEvent) != 0) {
        reset_requested_ = true;
        if (on_reset_) on_reset_();
        return;
    }
    // The warning; the reset follows one count later unless the handler reloads.
    ++early_warnings_;
    clock_.schedule_in(kCountPeriod, *this, generation_ << 1 | kResetEvent);
    if (handler_ != nullptr) kernel_.raise_irq(handler_, context_);
}

} // namespace board::host
