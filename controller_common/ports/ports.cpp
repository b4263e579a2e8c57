/*
 * Connects the controller's serial streams to their hardware and sends text to sets of ports. A
 * received USART byte goes from the interrupt into a small ring, and low_handle_usart later moves
 * it into the port's stream, whose receive callback raises the port's bit in comms_events.
 * Outgoing text waits in the stream's transmit ring until the transmit callback starts the USART.
 * Init_USARTs must run before a USART's stream or interrupt is used.
 */
#include "ports/ports.hpp"
#include "controller_image.hpp"

#include "diag/diag.hpp"
#include "tasks/task_kit.hpp"
#include "usb_cdc/usb_cdc.hpp"
#include QV_CONTROLLER_VARIANT

namespace QV_CONTROLLER_NS {

void Ports::USART_IRQHandler(void* device) {
    auto* d = static_cast<UsartDevice*>(device);
    d->owner->usart_irq(d->index);
}

void Ports::Init_USARTs() {
    c_.kit.syslog("Init USARTs\n");
    std::uint8_t* ring = usart_rings_;
    for (int n = 0; n < kUsarts; ++n) {
        const UsartPortInfo& info = kUsartPorts[n];
        velk::stream_io& s = usart_io[n];
        c_.kit.syslog(info.init_log);
        // Filled before the interrupt is attached, because the handler finds its owner and port
        // index through this record. It is a member since the interrupt and both stream callbacks
        // keep its address.
        usart_device_data[n] = UsartDevice{this, n};
        c_.usart[n]->attach_irq(&Ports::USART_IRQHandler, &usart_device_data[n]);
        velk::stream_setup(&s, &c_.ctl,
                           {info.label, info.rx_name, info.tx_name, ring, info.rx_size,
                            ring + info.rx_size, info.tx_size, &usart_device_data[n],
                            &Ports::usart_Rx_callback, &Ports::usart_Tx_callback,
                            velk::TxStyle::crlf_with_monitor, &Diag::monitor_hook, &c_.diag});
        // Each port takes its receive ring, then its transmit ring, from the shared array: with
        // sizes 64 and 128 the next port starts 192 bytes further on.
        ring += info.rx_size + info.tx_size;
        // Init_USART: 57600 baud, 8 data bits, 2 stop bits, no parity, DMA transmit.
        c_.usart[n]->init(board::UsartConfig{57600, 8, 2, false});
        s.rx.enabled = 1;
        s.tx.enabled = 1;
    }
}

// The CDC glue sets the two streams up; the image then adds its monitor hook.
void Ports::Init_USBs() {
    c_.usb.Init_USBs(cdc_rings_, &Ports::log_to_syslog, this);
    for (velk::stream_io* s : {&cdc1_io, &cdc2_io}) {
        s->monitor = &Diag::monitor_hook;
        s->monitor_context = &c_.diag;
    }
}

void Ports::log_to_syslog(void* self, const char* text) {
    static_cast<Ports*>(self)->c_.kit.syslog(text);
}

int Ports::usart_Rx_callback(velk::stream_io* s) {
    auto* d = static_cast<const UsartDevice*>(s->rx.device);
    const Context& c = d->owner->c_;
    c.ctl.ctl_events_set_clear(&c.comms_events, kUsartPorts[d->index].comms_bit, 0);
    return 0;
}

int Ports::usart_Tx_callback(velk::stream_io* s) {
    auto* d = static_cast<const UsartDevice*>(s->tx.device);
    return velk::usart_tx_kick(s, *d->owner->c_.usart[d->index]).length;
}

void Ports::flush_usarts() {
    // Less free space than the ring's size means text is still waiting; streams with nothing
    // queued are skipped.
    for (velk::stream_io& s : usart_io)
        if (s.tx.size > s.tx.free) s.tx.callback(&s);
}

void Ports::flush_cdcs() { c_.usb.flush_cdcs(); }

// Null or a foreign stream gives 0, so callers that set or clear the result in a port mask change
// nothing.
std::uint16_t Ports::stream_to_ID(const velk::stream_io* s) const {
    if (s == nullptr) return 0;
    if (s == &cdc1_io) return kCdcA;
    if (s == &cdc2_io) return kCdcB;
    for (int n = 0; n < kUsarts; ++n)
        if (s == &usart_io[n]) return kUsartPorts[n].port_bit;
    return 0;
}

Port Ports::port_of_bit(std::uint16_t bit) {
    switch (bit) {
    case kCdcA: return &cdc1_io;
    case kCdcB: return &cdc2_io;
    default:
        for (int n = 0; n < kUsarts; ++n)
            if (kUsartPorts[n].port_bit == bit) return &usart_io[n];
        return nullptr;
    }
}

std::uint16_t Ports::multicast_puts(std::uint16_t explicit_ports, std::uint16_t candidates,
                                    const char* text) {
    // Explicit ports get the text regardless of live reporting, candidates only while they are in
    // it: explicit 0x01, candidates 0x06 and live 0x02 give 0x03. A port in both sets still gets
    // one copy.
    const std::uint16_t targets = explicit_ports | (candidates & live_reporting);
    std::uint16_t accepted = 0;
    for (std::uint16_t bit = 1; bit <= 128; bit <<= 1) {
        if ((targets & bit) == 0) continue;
        if (velk::stream_tx_puts(port_of_bit(bit), text) > 0) accepted |= bit;
    }
    return accepted;
}

void Ports::usart_irq(int n) {
    board::Usart& usart = *c_.usart[n];
    c_.ctl.ctl_enter_isr();
    if (usart.rx_not_empty()) {
        // Only seven bits are kept, so 0xC1 arrives as 0x41.
        const auto byte = static_cast<std::uint8_t>(usart.read_data() & 0x7F);
        (void)rx_ring[n].put(byte); // a full ring loses the newest byte
        c_.ctl.ctl_events_set_clear(&c_.irq_events, kUsartPorts[n].comms_bit, 0);
    }
    c_.ctl.ctl_exit_isr();
}

void Ports::low_handle_usart(int n) {
    RxRing& r = rx_ring[n];
    r.drain([this, n](std::uint8_t byte) { velk::stream_rx_buf_append(&usart_io[n], byte); });
}

} // namespace QV_CONTROLLER_NS
