// Serial wires: bytes cross with the time a frame takes at the line's rate.
#pragma once
#include <cstdint>
#include <deque>

#include "sim/event_queue.hpp"

namespace sim {

class ByteSink {
public:
    virtual void on_byte(std::uint8_t byte) = 0;

protected:
    ~ByteSink() = default;
};

struct LineTiming {
    std::uint32_t baud = 57600;
    std::uint8_t bits_per_frame = 11; // start, 8 data, 2 stop
    constexpr Nanos frame_time() const {
        return (Nanos{bits_per_frame} * kSecond + baud / 2) / baud;
    }
};

// One direction of a wire. A byte handed to `send` arrives at the sink one
// frame time after the line became free.
class Lane : private EventHandler {
public:
    explicit Lane(EventQueue& clock, LineTiming timing = {}) : clock_(clock), timing_(timing) {}
    ~Lane() { clock_.forget(*this); }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    void connect(ByteSink* sink) { sink_ = sink; }
    ByteSink* sink() const { return sink_; }

    // Returns the virtual time at which the byte's frame starts on the line.
    Nanos send(std::uint8_t byte);
    // When the line is free again.
    Nanos busy_until() const { return busy_until_ > clock_.now() ? busy_until_ : clock_.now(); }
    const LineTiming& timing() const { return timing_; }

    // Faults a test can ask for: lose or corrupt the next bytes, cut the line.
    void drop_next(unsigned count) { drop_ += count; }
    void corrupt_next(unsigned count, std::uint8_t xor_mask) {
        corrupt_ += count;
        corrupt_mask_ = xor_mask;
    }
    void cut(bool cut) { cut_ = cut; }

private:
    void on_event(std::uint64_t arg) override;

    EventQueue& clock_;
    LineTiming timing_;
    ByteSink* sink_ = nullptr;
    Nanos busy_until_ = 0;
    unsigned drop_ = 0;
    unsigned corrupt_ = 0;
    std::uint8_t corrupt_mask_ = 0;
    bool cut_ = false;
};

} // namespace sim
