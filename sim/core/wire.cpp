/*
 * A byte sent on the lane reserves one frame of line time at once, then waits in a buffer until a
 * clock event brings its arrival. Bytes that survive the faults join the queue through push,
 * on_event takes them off the front, and withdraw shortens the queue from its end. The lane counts
 * as idle when run_head_ has reached the end of runs_.
 */
#include "sim/wire.hpp"

#include <algorithm>

namespace sim {

Nanos Lane::send(std::uint8_t byte) {
    const Nanos start = busy_until();
    busy_until_ = start + frame_;
    // A lost byte still takes its line time, since busy_until_ has already moved. A cut leaves the
    // drop and corrupt counts untouched.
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
    const bool was_idle = run_head_ == runs_.size();
    if (was_idle) {
        bytes_.clear();
        runs_.clear();
        byte_head_ = run_head_ = 0;
    } else if (byte_head_ > 4096 && byte_head_ * 2 > bytes_.size()) {
        // A line that never falls quiet: drop what has been delivered.
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(byte_head_));
        runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(run_head_));
        byte_head_ = run_head_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    runs_.push_back(Run{first, count, 0});
    if (was_idle) clock_.schedule_at(first, *this);
}

void Lane::withdraw(std::size_t keep) {
    const std::size_t waiting = bytes_.size() - byte_head_;
    if (waiting == 0) return;
    const Run& next = runs_[run_head_];
    // A frame starts one frame before its arrival: with first 300, frame_ 100 and delivered 1, the
    // next byte arrives at 400 and started at 300, so from 300 on it must be kept.
    if (next.first + static_cast<Nanos>(next.delivered) * frame_ - frame_ <= clock_.now())
        keep = std::max<std::size_t>(keep, 1);
    if (keep >= waiting) return;
    bytes_.resize(byte_head_ + keep);
    if (keep == 0) {
        clock_.forget(*this);
        runs_.resize(run_head_);
        busy_until_ = clock_.now();
        return;
    }
    std::size_t k = run_head_;
    for (std::size_t left = keep;; ++k) {
        Run& run = runs_[k];
        if (left <= run.count - run.delivered) {
            run.count = run.delivered + left;
            break;
        }
        left -= run.count - run.delivered;
    }
    runs_.resize(k + 1);
    busy_until_ = runs_[k].first + static_cast<Nanos>(runs_[k].count - 1) * frame_;
}

void Lane::on_event(std::uint64_t) {
    Run& r = runs_[run_head_];
    const std::uint8_t byte = bytes_[byte_head_++];
    // The queue advances before the sink is called, because the sink may send on this lane. After
    // the last byte, push must find the lane idle or it would schedule no event for the new bytes.
    if (++r.delivered == r.count) ++run_head_;
    if (run_head_ < runs_.size()) {
        const Run& next = runs_[run_head_];
        clock_.schedule_at(next.first + next.delivered * frame_, *this);
    }
    if (sink_ != nullptr && !cut_) sink_->on_byte(byte);
}

} // namespace sim
