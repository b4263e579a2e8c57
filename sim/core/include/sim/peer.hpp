// A scripted test peer on a serial wire: it records every byte that reaches
// it with its virtual arrival time and sends text at the wire's rate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/event_queue.hpp"
#include "sim/wire.hpp"

namespace sim {

class Peer final : public ByteSink {
  public:
    explicit Peer(EventQueue& clock, LineTiming timing = {}) : clock_(clock), out_(clock, timing) {}
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The lane the peer sends on; a SerialLink connects it to the other end.
    Lane& tx_lane() { return out_; }

    void on_byte(std::uint8_t byte) override;

    // Hands every received byte to `forward` instead of recording it (a
    // bridge to a host program plays the peer); an empty function records again.
    void set_forward(std::function<void(std::uint8_t)> forward) { forward_ = std::move(forward); }

    // Queues the bytes behind whatever the peer is still sending. Returns the
    // virtual time at which the last one has arrived at the other end (now,
    // for an empty text).
    Nanos send(std::string_view bytes);

    struct Arrival {
        std::uint8_t byte;
        Nanos at; // when the frame's stop bits ended
    };
    // Every byte ever received, in order.
    const std::vector<Arrival>& received() const { return received_; }

    // The bytes not yet taken, as text.
    std::string text() const;
    // The bytes not yet taken; they count as taken afterwards.
    std::string take_text();

    struct Line {
        std::string text; // without the LF and without a CR right before it
        Nanos end;        // arrival of the LF
    };
    // The complete lines among the bytes not yet taken; a trailing partial
    // line is left out.
    std::vector<Line> lines() const;
    // As lines(), and those lines count as taken; a partial line stays.
    std::vector<Line> take_lines();

  private:
    std::vector<Line> complete_lines(std::size_t* consumed) const;

    EventQueue& clock_;
    Lane out_;
    std::vector<Arrival> received_;
    std::function<void(std::uint8_t)> forward_;
    std::size_t taken_ = 0;
};

// One end of a serial connection: the lane it transmits on and the sink that
// hears the other end.
struct SerialEnd {
    Lane& tx;
    ByteSink& rx;
};

// A wire between two ends, a lane each way. Cutting it or injecting faults
// goes through the lanes.
class SerialLink {
  public:
    SerialLink(SerialEnd a, SerialEnd b) : a_to_b_(a.tx), b_to_a_(b.tx) {
        a_to_b_.connect(&b.rx);
        b_to_a_.connect(&a.rx);
    }
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;
    ~SerialLink() {
        a_to_b_.connect(nullptr);
        b_to_a_.connect(nullptr);
    }

  private:
    Lane& a_to_b_;
    Lane& b_to_a_;
};

} // namespace sim
