/*
 * Maps a steady wall clock to virtual time and back along a straight line through one anchor pair,
 * whose slope is the rate in force. A loop turn calls run_to, runs the world, then calls catch_up
 * and wait with the time it reached. Rate changes and a given-up deficit move the anchor; the
 * queries leave it alone.
 */
#include "bridges/pacer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace sim {

std::optional<Speed> Speed::parse(std::string_view text) {
    if (text == "max") return Speed{true, 1.0};
    double f = 0;
    const auto* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, f);
    if (text.empty() || ec != std::errc{} || p != end) return std::nullopt;
    // from_chars also accepts "inf" and "nan", so a complete parse is not yet a usable factor.
    if (!std::isfinite(f) || !in_range(f)) return std::nullopt;
    return Speed{false, f};
}

std::string Speed::text() const {
    if (max) return "max";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", factor);
    return buf;
}

void Pacer::set_speed(Speed speed, WallNanos wall, Nanos virt) {
    speed_ = speed;
    anchor(wall, virt);
}

void Pacer::set_hosts_open(bool open, WallNanos wall, Nanos virt) {
    // An unchanged state must keep the anchor, since moving it would forgive whatever lag had
    // built up.
    if (open == hosts_open_) return;
    hosts_open_ = open;
    anchor(wall, virt);
}

Nanos Pacer::target(WallNanos wall) const {
    if (wall <= wall0_) return virt0_;
    const long double run = static_cast<long double>(wall - wall0_) * factor();
    return virt0_ + static_cast<Nanos>(run);
}

WallNanos Pacer::deadline(Nanos virt) const {
    if (virt <= virt0_) return wall0_;
    // At factor 2.5, 7 ns of virtual time give 2.8, rounded up to 3, and target() then truncates
    // 7.5 to 7.
    const long double run = std::ceil(static_cast<long double>(virt - virt0_) / factor());
    // Guard against the rounding of the division by checking the way back.
    auto wall = wall0_ + static_cast<WallNanos>(run);
    while (target(wall) < virt) ++wall;
    return wall;
}

Nanos Pacer::run_to(WallNanos wall, Nanos now, std::optional<Nanos> next_event,
                    const PacingLimits& limits) const {
    if (flat_out()) return next_event ? now + limits.max_step : now;
    const Nanos due = target(wall);
    if (due <= now) return now;
    if (!next_event || *next_event > due) return due; // nothing happens on the way
    return std::min(due, now + limits.max_step);
}

void Pacer::catch_up(WallNanos wall, Nanos now, const PacingLimits& limits) {
    if (!flat_out() && wall - deadline(now) > limits.max_lag) slip(wall, now);
}

std::optional<WallNanos> Pacer::wait(WallNanos wall, Nanos now, std::optional<Nanos> next_event,
                                     const PacingLimits& limits) const {
    if (flat_out()) return next_event ? std::optional<WallNanos>(0) : std::nullopt;
    if (now < target(wall)) return 0;
    if (!next_event) return std::nullopt;
    const bool attentive = last_host_bytes_ && wall - *last_host_bytes_ < limits.attentive_window;
    // With the default limits, an event 2 ms away gives a 10 ms wait, or 2 ms while attentive,
    // where the floor is 1 ms.
    return std::max(deadline(*next_event) - wall,
                    attentive ? limits.attentive_granularity : limits.granularity);
}

} // namespace sim
