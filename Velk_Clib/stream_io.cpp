/*
 * Moves bytes between the serial hardware and the tasks through two rings per stream. Both receive
 * paths end in store_received, which counts a line for each CR, and stream_rx_ngetline takes bytes
 * out once a line is counted. On the way out, stream_tx_puts queues text and runs the callback,
 * while stream_tx_handover gives the port one contiguous chunk per call. The ring pointers derive
 * from storage that stream_setup stores, so it has to run first.
 */
#include "velk/stream_io.hpp"

namespace velk {

namespace {

void lock(stream_io* s, stream_buf& b) {
    if (s->kernel != nullptr) s->kernel->ctl_mutex_lock(&b.mutex);
}
void unlock(stream_io* s, stream_buf& b) {
    if (s->kernel != nullptr) s->kernel->ctl_mutex_unlock(&b.mutex);
}
int mask_irqs(stream_io* s) {
    return s->kernel != nullptr ? s->kernel->ctl_global_interrupts_set(0) : 0;
}
void restore_irqs(stream_io* s, int was) {
    if (s->kernel != nullptr) s->kernel->ctl_global_interrupts_set(was);
}

std::uint8_t* advance(const stream_buf& b, std::uint8_t* p) {
    return p == b.last ? b.start : p + 1;
}

// `start` must already be set, since the other pointers come from it: with size 16, `last` is
// start + 15. The mutex is replaced too, so no task may be using the ring now.
void init_half(stream_io* s, stream_buf& b, stream_callback cb, std::uint16_t size) {
    b.callback = cb;
    b.owner = s;
    b.size = size;
    b.free = size;
    b.read = b.write = b.pending = b.start;
    b.last = b.start + size - 1;
    b.lines = 0;
    b.enabled = 0;
    b.mutex = board::CTL_MUTEX_t{};
}

// A ring that filled without any line end would never deliver a line again:
// the stale partial line is thrown away so the port recovers with the next one.
void discard_partial_line(stream_io* s) {
    stream_buf& b = s->rx;
    const int was = mask_irqs(s);
    b.read = b.write;
    b.pending = b.write;
    b.free = b.size;
    restore_irqs(s, was);
}

// `in_isr`: the USB receive path runs in the USB interrupt, where no kernel
// mutex may be taken; as the stream's only producer it needs none.
int store_received(stream_io* s, std::uint8_t byte, bool call_back, bool in_isr = false) {
    stream_buf& b = s->rx;
    // While whole lines wait, the new byte is refused. Otherwise a ring of 64 holding 64 bytes and
    // no CR is emptied, and the next byte is the first of the new content.
    if (b.free == 0) {
        if (b.lines != 0) return 0;
        discard_partial_line(s);
    }
    if (!in_isr) lock(s, b);
    --b.free;
    *b.write = byte;
    b.write = advance(b, b.write);
    if (byte == '\r') {
        // Runs before this line is counted and, outside the USB path, with the receive mutex held.
        if (call_back && b.callback != nullptr) b.callback(s);
        ++b.lines;
    }
    if (!in_isr) unlock(s, b);
    // A reader may empty the ring before the CR above is counted, which would leave a line count
    // with nothing to read.
    if (b.lines != 0 && b.free == b.size) b.lines = 0;
    return 1;
}

} // namespace

void stream_set_name(char (&field)[kNameLength], const char* text) {
    int i = 0;
    // Ten or more characters fill the field without a terminating zero, so readers must stop at
    // kNameLength.
    for (; i < kNameLength && text[i] != '\0'; ++i) field[i] = text[i];
    for (; i < kNameLength; ++i) field[i] = '\0';
}

int stream_init(stream_io* s, stream_callback rx_callback, stream_callback tx_callback,
                std::uint16_t rx_size, std::uint16_t tx_size) {
    init_half(s, s->rx, rx_callback, rx_size);
    init_half(s, s->tx, tx_callback, tx_size);
    return 0;
}

void stream_setup(stream_io* s, board::Ctl* kernel, const StreamSetup& setup) {
    s->rx.start = setup.rx_storage;
    s->tx.start = setup.tx_storage;
    s->rx.device = s->tx.device = setup.device;
    stream_set_name(s->name, setup.label);
    stream_set_name(s->rx.name, setup.rx_name);
    stream_set_name(s->tx.name, setup.tx_name);
    s->kernel = kernel;
    s->tx_style = setup.tx_style;
    s->monitor = setup.monitor;
    s->monitor_context = setup.monitor_context;
    stream_init(s, setup.rx_callback, setup.tx_callback, setup.rx_size, setup.tx_size);
}

int stream_rx_buf_append(stream_io* s, std::uint8_t byte) {
    // Drops codes 0 to 9, tab included. LF becomes CR, so "AB\r\n" is stored as two lines, the
    // second a lone CR.
    if (byte <= 9) return 0;
    if (byte == '\n') byte = '\r';
    return store_received(s, byte, true);
}

int stream_rx_usb_append(stream_io* s, std::uint8_t byte) {
    if (byte == 0) return 0;
    if (byte == '\n') byte = '\r';
    return store_received(s, byte, false, true);
}

int stream_rx_getc(stream_io* s) {
    stream_buf& b = s->rx;
    if (b.free > b.size) { // corrupt counters: start again empty
        b.read = b.write = b.pending = b.start;
        b.free = b.size;
        return -1;
    }
    if (b.free == b.size) return -1;
    const std::uint8_t byte = *b.read;
    // The USB interrupt lowers `free`, so an unmasked increment could overwrite its change. The
    // byte is copied out before its slot is given back.
    const int was = mask_irqs(s);
    ++b.free;
    restore_irqs(s, was);
    b.read = advance(b, b.read);
    if (byte == '\r' && b.lines != 0) --b.lines;
    return byte;
}

std::int16_t stream_rx_ngetline(stream_io* s, char* destination, std::uint16_t n) {
    if (n == 0 || s->rx.lines == 0) return 0;
    std::int16_t count = 0;
    // n includes the terminating zero: with n = 4, "ABCDE\r" gives "ABC" now and "DE\r" on a later
    // call, because the line stays counted until its CR is taken.
    while (--n != 0) {
        const int c = stream_rx_getc(s);
        if (c < 0) {
            s->rx.lines = 0;
            break;
        }
        destination[count++] = static_cast<char>(c);
        if (c == '\r') break;
    }
    destination[count] = '\0';
    return count;
}

int stream_tx_puts(stream_io* s, const char* text) {
    stream_buf& b = s->tx;
    if (b.enabled == 0) return 0;
    const bool crlf = s->tx_style == TxStyle::crlf_with_monitor;
    if (crlf && s->monitor != nullptr) s->monitor(s->monitor_context, s, text, 2);
    int count = 0;
    lock(s, b);
    for (const char* p = text; *p != '\0'; ++p) {
        const bool expand = crlf && *p == '\n';
        // One slot always stays free. In a full ring starting at `start`, the hand-over would set
        // pending equal to read, which means nothing in flight, and the chunk would never be
        // accounted. An LF needs room for its CR as well, so the pair is never split.
        if (b.free < (expand ? 3 : 2)) break;
        if (expand) {
            *b.write = '\r';
            b.write = advance(b, b.write);
            --b.free;
            ++count;
        }
        *b.write = static_cast<std::uint8_t>(*p);
        b.write = advance(b, b.write);
        --b.free;
        ++count;
    }
    unlock(s, b);
    if (count > 0 && b.callback != nullptr) b.callback(s);
    return count;
}

TxChunk stream_tx_handover(stream_io* s) {
    stream_buf& b = s->tx;
    lock(s, b);
    // The last chunk's slots are freed only now, so new text cannot overwrite bytes the DMA is
    // still reading. With size 16, read at 12 and pending back at 0, done is (0 - 12 + 16) % 16 =
    // 4.
    if (b.read != b.pending) {
        const auto done = static_cast<std::uint16_t>((b.pending - b.read + b.size) % b.size);
        b.free = static_cast<std::uint16_t>(b.free + done);
        b.read = b.pending;
    }
    TxChunk chunk{b.read, 0};
    if (b.size > b.free) {
        // With write at 3 and read at 12 of 16, this call sends the 4 bytes up to the end and the
        // next call the 3 from the start.
        if (b.write > b.read) {
            chunk.length = static_cast<std::uint16_t>(b.write - b.read);
            b.pending = b.write;
        } else {
            chunk.length = static_cast<std::uint16_t>(b.last - b.read + 1);
            b.pending = b.start;
        }
    } else {
        b.pending = b.write;
    }
    unlock(s, b);
    return chunk;
}

TxChunk usart_tx_kick(stream_io* s, board::Usart& usart) {
    // stream_tx_handover locks the same mutex again inside the kick, so the kernel's mutex has to
    // allow nested locking by its owner.
    return usart_tx_kick(s->kernel, s->tx.mutex, usart, [s] { return stream_tx_handover(s); });
}

} // namespace velk
