// Serial wires: bytes cross with the time a frame takes at the line's rate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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
    explicit Lane(EventQueue& clock, LineTiming timing = {})
        : clock_(clock), timing_(timing), frame_(timing.frame_time()) {}
    ~Lane() { clock_.forget(*this); }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    void connect(ByteSink* sink) { sink_ = sink; }
    ByteSink* sink() const { return sink_; }

    // Returns the virtual time at which the byte's frame starts on the line.
    Nanos send(std::uint8_t byte);
    // A run of bytes back to back, as a DMA chunk leaves a USART. Returns the
    // time at which the last byte's frame starts.
    Nanos send(const std::uint8_t* bytes, std::size_t count);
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
    // The bytes not yet arrived, the one on the line first.
    std::span<const std::uint8_t> queued() const {
        return {bytes_.data() + byte_head_, bytes_.size() - byte_head_};
    }
    // Takes back what waits for the line but its first `keep` bytes (its
    // sender gave it up); a frame already on the line still arrives.
    void withdraw(std::size_t keep);

  private:
    void on_event(std::uint64_t arg) override;

    // A run of bytes sent back to back: its byte k arrives at first + k frames.
    struct Run {
        Nanos first;
        std::size_t count;
        std::size_t delivered;
    };
    void push(Nanos first, const std::uint8_t* bytes, std::size_t count);

    bool faults_armed() const { return cut_ || drop_ != 0 || corrupt_ != 0; }

    EventQueue& clock_;
    LineTiming timing_;
    Nanos frame_;
    ByteSink* sink_ = nullptr;
    // Bytes on the line in order of arrival, and the runs they came in; only
    // the next byte has an event in the queue, so a long chunk costs one event
    // at a time. The buffers are reused, so a busy line allocates nothing.
    std::vector<std::uint8_t> bytes_;
    std::size_t byte_head_ = 0;
    std::vector<Run> runs_;
    std::size_t run_head_ = 0;
    Nanos busy_until_ = 0;
    unsigned drop_ = 0;
    unsigned corrupt_ = 0;
    std::uint8_t corrupt_mask_ = 0;
    bool cut_ = false;
};

} // namespace sim
