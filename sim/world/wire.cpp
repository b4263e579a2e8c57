/*
 * Carries bytes over a serial line in virtual time. Sending reserves frame time and queues a
 * chunk, and on_event then hands the bytes over one by one, with one event pending while anything
 * is in flight.
 */
#include "sim/wire.hpp"

namespace sim {

Nanos Lane::send(std::uint8_t byte) {
    const Nanos start = busy_until();
    busy_until_ = start + frame_;
    // The frame time is already spent, so a lost byte delays later ones like a delivered one.
    if (cut_) return start;
    if (drop_ > 0) {
        --drop_;
        return start;
    }
    if (corrupt_ > 0) {
        --corrupt_;
        byte ^= corrupt_mask_;
    }
    push(busy_until_, &byte, 1);
    return start;
}

Nanos Lane::send(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return busy_until();
    if (faults_armed()) { // faults act byte by byte
        Nanos start = 0;
        for (std::size_t i = 0; i < count; ++i) start = send(bytes[i]);
        return start;
    }
    const Nanos first = busy_until() + frame_;
    busy_until_ = first + (count - 1) * frame_;
    push(first, bytes, count);
    return busy_until_ - frame_;
}

void Lane::push(Nanos first, const std::uint8_t* bytes, std::size_t count) {
    const bool was_idle = in_flight_.empty();
    in_flight_.push_back(Chunk{first, std::vector<std::uint8_t>(bytes, bytes + count)});
    if (was_idle) clock_.schedule_at(first, *this);
}

void Lane::on_event(std::uint64_t) {
    Chunk& c = in_flight_.front();
    const std::uint8_t byte = c.bytes[c.delivered++];
    if (c.delivered == c.bytes.size()) in_flight_.pop_front();
    // This comes before the sink call: if on_byte sends on this lane again, push must see the
    // queue settled, or two events would be pending.
    if (!in_flight_.empty()) clock_.schedule_at(in_flight_.front().next_arrival(frame_), *this);
    if (sink_ != nullptr && !cut_) sink_->on_byte(byte);
}

} // namespace sim
