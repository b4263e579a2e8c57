// The pod's one serial link, USART1 to the controller, on its own rings:
// the interrupt stores received bytes in a 256-byte ring and counts the
// line ends; the Main CPU comms task takes one line at a time into the scan
// buffer; text to send goes into a 256-byte ring under a mutex and leaves
// through a 256-byte DMA buffer, one contiguous run at a time, started by the
// shared USART transmit kick.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "pod5x/image_fwd.hpp"
#include "velk/byte_ring.hpp"
#include "velk/stream_io.hpp"

namespace pod5x {

class Client;

// Event bits of the comms task.
inline constexpr board::CTL_EVENT_SET_t kLineReceived = 1;
inline constexpr board::CTL_EVENT_SET_t kTextToSend = 2;

// The receive and transmit rings hold all 256 bytes each.
using Ring256 = velk::ByteRing<256, velk::RingFull::every_slot>;

class Link {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        board::Usart& usart1;
        Client& client; // scans the lines
    };
    explicit Link(const Context& p) : p_(p) {}

    Ring256 main_cpu_Rx_Buf;
    std::uint16_t main_cpu_Rx_lines = 0;
    std::uint16_t rx_lost = 0; // bytes that found the receive ring full
    Ring256 main_cpu_Tx_Buf;
    board::CTL_MUTEX_t main_cpu_tx_mutex{};
    std::uint16_t tx_dropped = 0; // bytes that found the transmit ring full
    char scan_buffer[64]{};
    board::CTL_EVENT_SET_t comms_events = 0;

    void USART_Configuration();
    static void USART1_IRQHandler(void* self);
    std::uint16_t main_cpu_tx_puts(const char* text);
    void handle_main_cpu_sending();
    // Takes one line (or a piece of at most 63 characters) out of the ring
    // and scans it; a lone line end is just removed.
    void main_cpu_Rx_handling();
    void check_main_cpu_Rx_Buf();
    // A line is waiting, or the ring is full without one: a ring that filled
    // up with no line end would otherwise never be read again.
    bool rx_work() const { return main_cpu_Rx_lines != 0 || main_cpu_Rx_Buf.full(); }

  private:
    void store_received(std::uint8_t byte);
    velk::TxChunk take_tx_run();
    Context p_;
    std::uint8_t dma_buffer_[256]{};
};

} // namespace pod5x
