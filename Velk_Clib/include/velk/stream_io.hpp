// Stream buffers: every serial channel is a receive ring that assembles
// CR-terminated lines and a transmit ring handed to the hardware in
// contiguous chunks.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"

namespace velk {

struct stream_io;

using stream_callback = int (*)(stream_io* stream);

// How queued text reaches the line: the controllers send every LF as CR LF
// and copy outgoing text to their monitor; pods and modules send verbatim.
enum class TxStyle : std::uint8_t { crlf_with_monitor, verbatim };

// The monitor copy of outgoing text (direction tag 2).
using monitor_hook = int (*)(void* context, stream_io* stream, const char* text, int tag);

constexpr int kNameLength = 10;

struct stream_buf {
    board::CTL_MUTEX_t mutex;
    std::uint8_t* start;
    std::uint8_t* read;
    std::uint8_t* write;
    std::uint8_t* pending;
    std::uint8_t* last;
    stream_callback callback;
    stream_io* owner;
    void* device;
    std::uint16_t size;
    std::uint16_t free;
    std::uint16_t lines;
    std::uint8_t enabled;
    char name[kNameLength];
};

struct stream_io {
    stream_buf rx;
    stream_buf tx;
    char name[kNameLength];
    // Set by the port driver before stream_init, like the storage and names.
    board::Ctl* kernel;
    TxStyle tx_style;
    monitor_hook monitor;
    void* monitor_context;
};

// A contiguous run of the transmit ring handed to the hardware.
struct TxChunk {
    const std::uint8_t* data;
    std::uint16_t length;
};

int stream_init(stream_io* s, stream_callback rx_callback, stream_callback tx_callback,
                std::uint16_t rx_size, std::uint16_t tx_size);

// Everything a port driver gives its stream before the first byte: the
// storage of both rings, the names the monitor prints, the device the
// callbacks find again, the kernel whose mutexes guard the rings and how
// text reaches the line. A monitor left null copies nothing.
struct StreamSetup {
    const char* label;
    const char* rx_name;
    const char* tx_name;
    std::uint8_t* rx_storage;
    std::uint16_t rx_size;
    std::uint8_t* tx_storage;
    std::uint16_t tx_size;
    void* device;
    stream_callback rx_callback;
    stream_callback tx_callback;
    TxStyle tx_style;
    monitor_hook monitor = nullptr;
    void* monitor_context = nullptr;
};
// Names and fills the stream from `setup`, then starts both rings empty. The
// rings stay disabled: the driver enables them once its port runs.
void stream_setup(stream_io* s, board::Ctl* kernel, const StreamSetup& setup);
int stream_rx_buf_append(stream_io* s, std::uint8_t byte);
// The USB receive path: drops only NUL and calls no callback; the caller posts
// its event when the stored byte is a CR. Returns 1 if stored.
int stream_rx_usb_append(stream_io* s, std::uint8_t byte);
int stream_rx_getc(stream_io* s);
std::int16_t stream_rx_ngetline(stream_io* s, char* destination, std::uint16_t n);
int stream_tx_puts(stream_io* s, const char* text);
// The hand-over used by the port kicks: accounts the chunk sent last time and
// returns the next one (length 0 when nothing is queued). Takes the transmit mutex.
TxChunk stream_tx_handover(stream_io* s);
// The transmit kick of every USART port: unless a chunk is in flight, takes
// the next one from `hand_over` and starts its DMA, both under the port's
// transmit mutex. A kick that got in between would find the DMA idle, count
// the chunk as sent before it started and give its bytes to new text; so
// would one that got in after the first busy test, hence the test again
// under the mutex. `hand_over` runs under the mutex and returns the chunk
// (length 0: nothing to send). Returns the chunk started. Without a kernel
// (a bare stream in a test) there is no mutex to take.
template <class HandOver>
TxChunk usart_tx_kick(board::Ctl* kernel, board::CTL_MUTEX_t& mutex, board::Usart& usart,
                      HandOver&& hand_over) {
    if (usart.dma_tx_enabled()) return {nullptr, 0}; // a later kick sends the rest
    if (kernel != nullptr) kernel->ctl_mutex_lock(&mutex);
    TxChunk chunk{nullptr, 0};
    if (!usart.dma_tx_enabled()) {
        chunk = hand_over();
        if (chunk.length != 0) usart.dma_tx_start(chunk.data, chunk.length);
    }
    if (kernel != nullptr) kernel->ctl_mutex_unlock(&mutex);
    return chunk;
}
// The kick of a port sending from a stream's transmit ring.
TxChunk usart_tx_kick(stream_io* s, board::Usart& usart);
// Bytes queued or in flight on the transmit side.
inline std::uint16_t stream_tx_used(const stream_io* s) { return s->tx.size - s->tx.free; }

// Copies a label into a fixed, zero-padded name field.
void stream_set_name(char (&field)[kNameLength], const char* text);

} // namespace velk
