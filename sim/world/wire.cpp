#include "sim/wire.hpp"

namespace sim {

Nanos Lane::send(std::uint8_t byte) {
    const Nanos start = busy_until();
    busy_until_ = start + timing_.frame_time();
    if (cut_) return start;
    if (drop_ > 0) {
        --drop_;
        return start;
    }
    if (corrupt_ > 0) {
        --corrupt_;
        byte ^= corrupt_mask_;
    }
    clock_.schedule_at(busy_until_, *this, byte);
    return start;
}

void Lane::on_event(std::uint64_t arg) {
    if (sink_ != nullptr && !cut_) sink_->on_byte(static_cast<std::uint8_t>(arg));
}

} // namespace sim
