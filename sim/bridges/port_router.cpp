/*
 * Joins one device port to its transports and merges their hosts into a single open state. The
 * count in hosts_ follows the per-connection flags, and its steps from and to zero drive the port.
 * With a delay set, a first open parks in open_due_ and its input in held_ until run_due delivers
 * both, open first. Input goes through pass_to_device, while output fans out in from_device.
 */
#include "bridges/port_router.hpp"

#include <algorithm>

namespace sim {

PortRouter::PortRouter(HostPort& port, const EventQueue& clock, Transcript* transcript,
                       WallClock wall)
    : port_(port), clock_(clock), transcript_(transcript), wall_(std::move(wall)),
      attached_(port.attached()) {
    port_.set_listener(this);
}

PortRouter::~PortRouter() { port_.set_listener(nullptr); }

const std::vector<Transport*> PortRouter::transports() const {
    std::vector<Transport*> v;
    for (const auto& c : transports_) v.push_back(c.transport);
    return v;
}

PortRouter::Connection* PortRouter::find(Transport& t) {
    for (auto& c : transports_)
        if (c.transport == &t) return &c;
    return nullptr;
}

std::size_t PortRouter::input_room() const {
    const std::size_t limit = port_.kind() == PortKind::usart ? kUsartBacklog : kUsbBacklog;
    const std::size_t waiting = port_.to_device_waiting() + held_.size();
    return waiting < limit ? limit - waiting : 0;
}

void PortRouter::resume_if_room() {
    if (hosts_ == 0 || input_room() == 0) return;
    for (auto& c : transports_)
        if (c.host) c.transport->resume_input();
}

void PortRouter::host_connected(Transport& t) {
    Connection* c = find(t);
    // A repeated report must not raise the count twice, or the last close would never bring it to
    // zero.
    if (c == nullptr || c->host || !attached_) return;
    c->host = true;
    if (hosts_++ == 0) {
        if (open_delay_ > 0) {
            open_due_ = wall_() + open_delay_;
            return;
        }
        port_.host_opened();
        if (open_change_) open_change_();
    }
}

std::optional<WallNanos> PortRouter::run_due(WallNanos wall) {
    if (!open_due_) return std::nullopt;
    if (wall < *open_due_) return *open_due_ - wall;
    open_due_.reset();
    port_.host_opened();
    if (open_change_) open_change_();
    std::vector<std::uint8_t> held;
    // held_ is emptied before delivery, so input_room() does not count these bytes both here and
    // in the port's queue.
    held.swap(held_);
    pass_to_device(held);
    return std::nullopt;
}

void PortRouter::host_disconnected(Transport& t) {
    Connection* c = find(t);
    // While detaching, a transport's own reports are ignored, because device_detached zeroes the
    // count itself.
    if (c == nullptr || !c->host || detaching_) return;
    c->host = false;
    if (--hosts_ == 0) {
        if (open_due_) { // closed before the port heard of the open
            open_due_.reset();
            // Left in place, these bytes would reach the device at the next host's open.
            held_.clear();
            return;
        }
        port_.host_closed();
        if (open_change_) open_change_();
    }
}

void PortRouter::host_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || !attached_) return;
    if (open_due_) {
        held_.insert(held_.end(), bytes.begin(), bytes.end());
        return;
    }
    pass_to_device(bytes);
}

void PortRouter::drop_waiting_input() {
    held_.clear();
    port_.drop_waiting();
}

void PortRouter::writer_left(
    const std::function<long(std::uint8_t* buf, std::size_t size)>& read_rest) {
    std::uint8_t buf[4096];
    bool line_ended = false;
    for (long n; (n = read_rest(buf, sizeof buf)) > 0;) {
        // Reading goes on only to empty the source, so the next host does not inherit the
        // remainder.
        if (line_ended) continue;
        const auto* end =
            std::find_if(buf, buf + n, [](std::uint8_t b) { return b == '\r' || b == '\n'; });
        if (end == buf + n) continue;
        host_bytes({buf, static_cast<std::size_t>(end + 1 - buf)});
        line_ended = true;
    }
    drop_waiting_input();
}

void PortRouter::pass_to_device(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || !attached_) return;
    if (transcript_ != nullptr)
        transcript_->record(port_.name(), Direction::to_device, bytes, clock_.now(), wall_());
    port_.to_device(bytes);
    if (host_bytes_) host_bytes_();
}

void PortRouter::from_device(std::span<const std::uint8_t> bytes) {
    // hosts_ also counts a host whose open is still delayed, so it gets output before the port
    // hears of it.
    if (bytes.empty() || hosts_ == 0) return; // nobody listening: the bytes are gone
    if (transcript_ != nullptr)
        transcript_->record(port_.name(), Direction::to_host, bytes, clock_.now(), wall_());
    for (auto& c : transports_)
        if (c.host) c.transport->send(bytes);
}

void PortRouter::device_detached() {
    if (!attached_) return;
    attached_ = false;
    detaching_ = true;
    for (auto& c : transports_) {
        c.host = false;
        c.transport->detach();
    }
    detaching_ = false;
    const bool was_open = hosts_ > 0;
    hosts_ = 0;
    open_due_.reset();
    held_.clear();
    if (was_open && open_change_) open_change_();
}

void PortRouter::device_attached() {
    if (attached_) return;
    // Set before the loop, since host_connected refuses hosts while this is false.
    attached_ = true;
    for (auto& c : transports_) c.transport->attach();
}

} // namespace sim
