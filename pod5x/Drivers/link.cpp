#include "pod5x/Drivers/link.hpp"

#include <cstring>

#include "pod5x/CommandParser/client.hpp"

namespace pod5x {

namespace {
// What the controller hears first from a freshly started pod, with its NUL.
constexpr char kStartText[] = "\r&PSU processor started.\r";
} // namespace

void Link::USART_Configuration() {
    p_.ctl.ctl_mutex_init(&main_cpu_tx_mutex);
    p_.usart1.attach_irq(&Link::USART1_IRQHandler, this);
    p_.usart1.init(board::UsartConfig{57600, 8, 2, false});
    // The DMA buffer is preloaded: the first transfer says the pod has started.
    velk::usart_tx_kick(&p_.ctl, main_cpu_tx_mutex, p_.usart1, [this] {
        std::memcpy(dma_buffer_, kStartText, sizeof kStartText);
        return velk::TxChunk{dma_buffer_, sizeof kStartText};
    });
}

void Link::USART1_IRQHandler(void* self) {
    auto* link = static_cast<Link*>(self);
    board::Usart& usart = link->p_.usart1;
    link->p_.ctl.ctl_enter_isr();
    if (usart.rx_not_empty())
        link->store_received(usart.read_data());
    else
        (void)usart.read_data();
    link->p_.ctl.ctl_exit_isr();
}

void Link::store_received(std::uint8_t byte) {
    if (byte == '\0') return;
    if (byte == '\n') byte = '\r';
    if (!main_cpu_Rx_Buf.put(byte)) {
        ++rx_lost;
        return;
    }
    // Only a stored line end counts: a lost one would leave a line counted
    // that the ring does not hold.
    if (byte != '\r') return;
    ++main_cpu_Rx_lines;
    p_.ctl.ctl_events_set_clear(&comms_events, kLineReceived, 0);
}

std::uint16_t Link::main_cpu_tx_puts(const char* text) {
    p_.ctl.ctl_mutex_lock(&main_cpu_tx_mutex);
    std::uint16_t stored = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (main_cpu_Tx_Buf.put(static_cast<std::uint8_t>(*c))) {
            ++stored;
        } else {
            ++tx_dropped;
        }
    }
    p_.ctl.ctl_mutex_unlock(&main_cpu_tx_mutex);
    if (stored != 0) p_.ctl.ctl_events_set_clear(&comms_events, kTextToSend, 0);
    return stored;
}

void Link::handle_main_cpu_sending() {
    velk::usart_tx_kick(&p_.ctl, main_cpu_tx_mutex, p_.usart1, [this] { return take_tx_run(); });
}

// Up to the ring's end; the rest follows with the next transfer. Runs under
// the transmit mutex with the DMA idle, so the DMA buffer is free.
velk::TxChunk Link::take_tx_run() {
    Ring256& tx = main_cpu_Tx_Buf;
    const std::size_t n = tx.oldest_run();
    if (n != 0) std::memcpy(dma_buffer_, tx.oldest(), n);
    tx.drop(n);
    return {dma_buffer_, static_cast<std::uint16_t>(n)};
}

void Link::main_cpu_Rx_handling() {
    const int saved = p_.ctl.ctl_global_interrupts_set(0);
    Ring256& rx = main_cpu_Rx_Buf;
    const std::size_t waiting = rx.used();
    std::size_t n = 0;
    bool line_end = false;
    while (n < waiting && n < 63) {
        const std::uint8_t b = rx.at(n++);
        if (b == '\r') {
            line_end = true;
            break;
        }
    }
    for (std::size_t k = 0; k < n; ++k) scan_buffer[k] = static_cast<char>(rx.at(k));
    scan_buffer[n] = '\0';
    rx.drop(n);
    if (line_end && main_cpu_Rx_lines != 0) --main_cpu_Rx_lines;
    // An empty ring holds no line, whatever the count says: the comms task
    // must never go on looking for one.
    if (rx.empty()) main_cpu_Rx_lines = 0;
    p_.ctl.ctl_global_interrupts_set(saved);
    if (n == 0 || (n == 1 && line_end)) return;
    p_.client.scan(this, scan_buffer);
}

void Link::check_main_cpu_Rx_Buf() {
    const int saved = p_.ctl.ctl_global_interrupts_set(0);
    std::uint16_t lines = 0;
    const std::size_t waiting = main_cpu_Rx_Buf.used();
    for (std::size_t k = 0; k < waiting; ++k)
        if (main_cpu_Rx_Buf.at(k) == '\r') ++lines;
    main_cpu_Rx_lines = lines;
    p_.ctl.ctl_global_interrupts_set(saved);
}

} // namespace pod5x
