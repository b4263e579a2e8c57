/*
 * Carries bytes between USART3 and the pod's line stream. The interrupt puts each received byte in
 * a small ring and wakes the IRQ-Lower task, which appends the bytes to the stream; the receive
 * callback then signals the Main CPU task. Outgoing text waits in the transmit ring until the
 * transmit callback starts a DMA chunk, and the regular flush picks up whatever a busy DMA left
 * behind.
 */
#include "pod7k/Drivers/link.hpp"

namespace pod7k {

void Link::Init_USARTs() {
    velk::stream_io& s = usart3_io;
    // Verbatim: the pod sends its text as it is and has no monitor.
    velk::stream_setup(&s, &p_.ctl,
                       {"", "usart3 Rx", "usart3 Tx", usart3_rx_buffer, kStreamSize,
                        usart3_tx_buffer, kStreamSize, this, &Link::usart_Rx_callback,
                        &Link::usart_Tx_callback, velk::TxStyle::verbatim});
    p_.usart3.attach_irq(&Link::USART3_IRQHandler, this);
    p_.usart3.init(board::UsartConfig{57600, 8, 2, false});
    s.rx.enabled = 1;
    s.tx.enabled = 1;
}

int Link::usart_Rx_callback(velk::stream_io* s) {
    auto* link = static_cast<Link*>(s->rx.device);
    const Context& p = link->p_;
    if (s == &link->usart3_io) p.ctl.ctl_events_set_clear(&p.irq_lower_events, kUsart3Line, 0);
    return 0;
}

int Link::usart_Tx_callback(velk::stream_io* s) {
    auto* link = static_cast<Link*>(s->tx.device);
    board::Usart& usart = link->p_.usart3;
    if (usart.dma_tx_enabled()) return 0; // the next kick or the Ticker's flush sends the rest
    velk::stream_buf& tx = s->tx;
    if (tx.free > tx.size) { // corrupt counters: start again empty
        link->p_.ctl.ctl_mutex_lock(&tx.mutex);
        // All queued text is dropped here, since the counters no longer tell which bytes are
        // valid.
        tx.read = tx.write = tx.pending = tx.start;
        tx.free = tx.size;
        link->p_.ctl.ctl_mutex_unlock(&tx.mutex);
        return 0;
    }
    const velk::TxChunk chunk = velk::usart_tx_kick(s, usart);
    // Counts a chunk that ran up to the last byte of the buffer, with the next one due from its
    // start.
    if (chunk.length != 0 && chunk.data + chunk.length == s->tx.last + 1 &&
        s->tx.pending == s->tx.start)
        ++link->wrap_count;
    return chunk.length;
}

void Link::flush_usarts() {
    // Fewer free bytes than the size means text is waiting; if the DMA is still busy, the callback
    // returns and a later flush tries again.
    if (usart3_io.tx.size > usart3_io.tx.free) usart3_io.tx.callback(&usart3_io);
}

void Link::USART3_IRQHandler(void* self) {
    auto* link = static_cast<Link*>(self);
    const Context& p = link->p_;
    board::Usart& usart = p.usart3;
    p.ctl.ctl_enter_isr();
    if (usart.rx_not_empty()) {
        // Only seven bits are kept: 0x8D is stored as 0x0D.
        const auto byte = static_cast<std::uint8_t>(usart.read_data() & 0x7F);
        if (!link->u3_Rx_buf.put(byte)) ++link->u3_Rx_overruns;
        p.ctl.ctl_events_set_clear(&p.irq_events, kUsart3Bytes, 0);
    } else {
        (void)usart.read_data(); // any other cause is cleared by reading the data register
    }
    p.ctl.ctl_exit_isr();
}

void Link::move_received_bytes() {
    u3_Rx_buf.drain([this](std::uint8_t byte) { velk::stream_rx_buf_append(&usart3_io, byte); });
}

} // namespace pod7k
