#include "backend/Drivers/link.hpp"

#include "backend/board_bak.hpp"

namespace backend {

void Link::Init_USARTs() {
    board::Gpio& gpio = b_.gpio;
    gpio.mode(pins::LinkTx, board::PinMode::alternate);
    gpio.mode(pins::LinkRx, board::PinMode::input_pull_up);
    b_.usart1.attach_irq(&Link::USART1_IRQHandler, this);

    velk::stream_io& s = usart1_io;
    // Verbatim: the module sends no CR of its own and has no monitor.
    velk::stream_setup(&s, &b_.ctl,
                       {"usart1", "usart1 Rx", "usart1 Tx", usart1_rx_buffer, kStreamSize,
                        usart1_tx_buffer, kStreamSize, this, &Link::usart_Rx_callback,
                        &Link::usart_Tx_callback, velk::TxStyle::verbatim});
    b_.usart1.init(board::UsartConfig{57600, 8, 2, false});
    s.rx.enabled = 1;
    s.tx.enabled = 1;
}

int Link::usart_Rx_callback(velk::stream_io* s) {
    const Context& b = static_cast<const Link*>(s->rx.device)->b_;
    b.ctl.ctl_events_set_clear(&b.irq_lower_events, kRxEvent, 0);
    return 0;
}

int Link::usart_Tx_callback(velk::stream_io* s) {
    return velk::usart_tx_kick(s, static_cast<const Link*>(s->tx.device)->b_.usart1).length;
}

void Link::flush_usarts() {
    if (velk::stream_tx_used(&usart1_io) != 0) usart1_io.tx.callback(&usart1_io);
}

void Link::USART1_IRQHandler(void* self) { static_cast<Link*>(self)->receive_interrupt(); }

void Link::receive_interrupt() {
    b_.ctl.ctl_enter_isr();
    board::Usart& usart = b_.usart1;
    // Without a byte waiting the interrupt came from a line error; reading
    // the status clears it on the chip, and the host port has none.
    if (usart.rx_not_empty()) {
        const auto byte = static_cast<std::uint8_t>(usart.read_data() & 0x7F);
        if (!u1_Rx_buf.put(byte)) ++u1_Rx_dropped;
        b_.ctl.ctl_events_set_clear(&b_.irq_events, kRxEvent, 0);
    }
    b_.ctl.ctl_exit_isr();
}

void Link::move_received() {
    u1_Rx_buf.drain([this](std::uint8_t byte) { velk::stream_rx_buf_append(&usart1_io, byte); });
}

} // namespace backend
