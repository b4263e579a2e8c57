// The pod's one serial link, USART3 to the controller: interrupt reception
// into a small ring, the IRQ-Lower task moving the bytes into the stream,
// DMA transmission of contiguous chunks of the transmit ring.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "pod7k/image_fwd.hpp"
#include "velk/byte_ring.hpp"
#include "velk/stream_io.hpp"

namespace pod7k {

// Event bits.
inline constexpr board::CTL_EVENT_SET_t kUsart3Bytes = 4; // irq_events: bytes in u3_Rx_buf
inline constexpr board::CTL_EVENT_SET_t kUsart3Line = 4;  // irq_lower_events: a line in usart3_io

class Link {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        board::Usart& usart3;
        board::CTL_EVENT_SET_t& irq_events;       // bytes for the IRQ-Lower task
        board::CTL_EVENT_SET_t& irq_lower_events; // a line for the Main CPU task
    };
    explicit Link(const Context& p) : p_(p) {}

    velk::stream_io usart3_io{};
    // Between the interrupt and the IRQ-Lower task: at most 255 unread bytes.
    velk::ByteRing<256, velk::RingFull::one_slot_short> u3_Rx_buf;
    // Bytes the interrupt could not store because the ring held 255 unread ones.
    std::uint16_t u3_Rx_overruns = 0;
    std::uint16_t wrap_count = 0;

    void Init_USARTs();
    // Queues a whole line for the controller.
    void send(const char* text) { velk::stream_tx_puts(&usart3_io, text); }
    void flush_usarts();
    static void USART3_IRQHandler(void* self);
    // The IRQ-Lower task's work: every waiting byte into the stream.
    void move_received_bytes();

  private:
    static int usart_Rx_callback(velk::stream_io* s);
    static int usart_Tx_callback(velk::stream_io* s);
    Context p_;
    static constexpr std::uint16_t kStreamSize = 1024;
    std::uint8_t usart3_rx_buffer[kStreamSize]{};
    std::uint8_t usart3_tx_buffer[kStreamSize]{};
};

} // namespace pod7k
