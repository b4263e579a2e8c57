// A booted controller with a host on CDC A, and the exact work the image does
// for one host line, shared by the benchmarks and the callgrind driver.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "c7k_harness.hpp"
#include "controller7k.hpp"
#include "sim/machines/c7k_machine.hpp"
#include "velk/stream_io.hpp"

namespace c7k_bench {

using controller7k::Controller7k;
using sim::C7kMachine;
using sim::C7kSerial;
using sim::kMillisecond;
using sim::kSecond;
using sim::Nanos;

inline bool positioner_at_rest(const controller7k::MotorRecord& r) {
    return r.calibrated != 0 && r.pos == r.goal && r.pos == r.target && r.hold == 0;
}

inline bool all_positioners_at_rest(Controller7k& c) {
    for (const auto& r : c.motors.Motor)
        if (!positioner_at_rest(r)) return false;
    return true;
}

// Booted, homed and settled, with the host holding CDC A open so the image
// sends on it. Whatever the image queued meanwhile has been delivered.
class Rig : public qvtest::C7kHarness {
  public:
    Rig() {
        ok_ = m.boot();
        ok_ =
            ok_ && m.run_until([this] { return all_positioners_at_rest(m.image()); }, 60 * kSecond);
        m.run_for(500 * kMillisecond);
        ok_ = ok_ && m.usb().configured();
        m.usb().open(0);
        m.run_for(50 * kMillisecond);
        drain();
    }
    bool ok() const { return ok_; }
    Controller7k& image() { return m.image(); }

    // Runs the world until every transmit ring of the image is empty and the
    // USB IN ring has gone to the host, then forgets what the far ends got,
    // so the next lines are queued on the same empty rings as the first.
    void drain() {
        Controller7k& c = m.image();
        for (int guard = 0; guard < 10000 && !idle_output(c); ++guard) m.run_for(kMillisecond);
        m.usb().clear_received(0);
        m.usb().clear_received(1);
        for (int s = 0; s < 6; ++s) m.peer(static_cast<C7kSerial>(s)).take_text();
    }

  private:
    static bool idle_output(Controller7k& c) {
        for (const auto& s : c.ports.usart_io)
            if (velk::stream_tx_used(&s) != 0) return false;
        return velk::stream_tx_used(&c.ports.cdc1_io) == 0 &&
               velk::stream_tx_used(&c.ports.cdc2_io) == 0 && c.usb.in_ring_used(0) == 0 &&
               c.usb.in_ring_used(1) == 0;
    }
    bool ok_ = false;
};

// The Comms task's pass over CDC A: each complete line is taken, copied to
// the monitor, and handed to the port's parser, which queues the replies.
inline void serve_cdc_a(Controller7k& c) { c.comms.serve(&c.ports.cdc1_io); }

// A host line from its bytes arriving in the USB receive path to its replies
// queued. The event the USB interrupt posts for the line end is left out: on
// the host it only wakes the Comms task, whose pass this is.
inline void receive_and_serve(Controller7k& c, const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        velk::stream_rx_usb_append(&c.ports.cdc1_io, static_cast<std::uint8_t>(bytes[i]));
    serve_cdc_a(c);
}

// One line through `scan` alone, from a private copy as the Comms task's
// buffer would hold it (the scanner cuts arguments in place).
inline void scan_line(Controller7k& c, const char* line, std::size_t n, char* buffer) {
    std::memcpy(buffer, line, n + 1);
    c.parsers.scan(&c.ports.cdc1_io, buffer);
}

// The command mix: what a host sends most, plus a few heavier reports.
struct Command {
    const char* name;
    const char* line; // as the Comms task hands it on: CR-terminated
};
inline constexpr Command kMix[] = {
    {"CAN", "CAN\r"},           {"CAF", "CAF\r"},
    {"CAI50", "CAI50\r"},       {"CSS?", "CSS?\r"},
    {"CA?", "CA?\r"},           {"CS+", "CS+\r"},
    {"XVER", "XVER\r"},         {"LAMS", "LAMS\r"},
    {"PREF:CSS", "PREF:CSS\r"}, {"CSSASN050BXF000", "CSSASN050BXF000\r"},
};

} // namespace c7k_bench
