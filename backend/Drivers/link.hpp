// The module's one serial link, USART1 to the controller: interrupt
// reception into a small ring, a lower half that moves the bytes into the
// stream, and DMA transmission of the stream's queued text.
#pragma once
#include <cstdint>

#include "backend/image_fwd.hpp"
#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "velk/byte_ring.hpp"
#include "velk/stream_io.hpp"

namespace backend {

class Link {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        board::Gpio& gpio; // the link's pins
        board::Usart& usart1;
        board::CTL_EVENT_SET_t& irq_events;       // the interrupt wakes the IRQ_Lower task
        board::CTL_EVENT_SET_t& irq_lower_events; // a stored line wakes the Comms task
    };
    explicit Link(const Context& b) : b_(b) {}

    static constexpr std::uint16_t kStreamSize = 256;
    static constexpr unsigned kRxEvent = 1; // irq_events and irq_lower_events bit 0

    velk::stream_io usart1_io{};

    // Between the interrupt and the lower half: at most 31 unread bytes.
    velk::ByteRing<32, velk::RingFull::one_slot_short> u1_Rx_buf;
    std::uint32_t u1_Rx_dropped = 0; // bytes lost to a full ring

    void Init_USARTs();
    // Restarts sending when text is queued (the Ticker's periodic kick).
    void flush_usarts();
    static void USART1_IRQHandler(void* self);
    // IRQ_Lower: every waiting byte into the receive ring.
    void move_received();

  private:
    static int usart_Rx_callback(velk::stream_io* s);
    static int usart_Tx_callback(velk::stream_io* s);
    void receive_interrupt();

    Context b_;
    std::uint8_t usart1_rx_buffer[kStreamSize]{};
    std::uint8_t usart1_tx_buffer[kStreamSize]{};
};

} // namespace backend
