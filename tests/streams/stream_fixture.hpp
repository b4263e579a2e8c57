// A stream over heap storage, with callbacks that record what the stream
// layer asked of them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/host/ctl_host.hpp"
#include "velk/stream_io.hpp"

namespace streams_test {

struct TestStream {
    std::vector<std::uint8_t> rx_store;
    std::vector<std::uint8_t> tx_store;
    velk::stream_io io{};

    struct RxCall {
        std::uint16_t lines; // as the callback saw it
        std::uint16_t used;  // bytes in the ring, the CR included
        bool mutex_held;     // by the running task (always true without a kernel)
    };
    std::vector<RxCall> rx_calls;
    // What the receive callback does beyond recording; the repair rule only
    // shows when it drains the ring.
    bool drain_in_callback = false;
    // What the port would do on top: wake a consumer, start the hardware.
    std::function<void(velk::stream_io*)> rx_action;
    std::function<void(velk::stream_io*)> kick_action;

    struct Kick {
        std::uint16_t used;
        bool mutex_free;
    };
    std::vector<Kick> kicks;
    struct MonitorCall {
        std::string text;
        int tag;
    };
    std::vector<MonitorCall> monitor_calls;

    TestStream(std::uint16_t rx_size, std::uint16_t tx_size,
               velk::TxStyle style = velk::TxStyle::crlf_with_monitor,
               board::HostCtl* kernel = nullptr)
        : rx_store(rx_size), tx_store(tx_size) {
        io.rx.start = rx_store.data();
        io.tx.start = tx_store.data();
        velk::stream_set_name(io.name, "Chan A ");
        velk::stream_set_name(io.rx.name, "usart1 Rx");
        velk::stream_set_name(io.tx.name, "usart1 Tx");
        io.kernel = kernel;
        io.tx_style = style;
        io.monitor = &on_monitor;
        io.monitor_context = this;
        velk::stream_init(&io, &on_rx, &on_kick, rx_size, tx_size);
        io.tx.enabled = 1;
    }
    TestStream(const TestStream&) = delete;
    TestStream& operator=(const TestStream&) = delete;

    static TestStream& of(velk::stream_io* s) {
        return *static_cast<TestStream*>(s->monitor_context);
    }

    static bool owned(velk::stream_io* s, const board::CTL_MUTEX_t& m) {
        return s->kernel == nullptr ||
               (m.owner != nullptr &&
                m.owner == static_cast<board::HostCtl*>(s->kernel)->current());
    }

    static int on_rx(velk::stream_io* s) {
        TestStream& t = of(s);
        t.rx_calls.push_back({s->rx.lines, static_cast<std::uint16_t>(s->rx.size - s->rx.free),
                              owned(s, s->rx.mutex)});
        if (t.drain_in_callback)
            while (velk::stream_rx_getc(s) >= 0) {
            }
        if (t.rx_action) t.rx_action(s);
        return 0;
    }
    static int on_kick(velk::stream_io* s) {
        TestStream& t = of(s);
        t.kicks.push_back({velk::stream_tx_used(s), s->tx.mutex.owner == nullptr});
        if (t.kick_action) t.kick_action(s);
        return 0;
    }
    static int on_monitor(void* context, velk::stream_io*, const char* text, int tag) {
        static_cast<TestStream*>(context)->monitor_calls.push_back({text, tag});
        return 0;
    }

    // Feeds bytes to the receive side; returns the results, one '0' or '1' a byte.
    std::string append(const std::string& bytes, bool usb = false) {
        std::string results;
        for (const char c : bytes) {
            const auto b = static_cast<std::uint8_t>(c);
            const int r =
                usb ? velk::stream_rx_usb_append(&io, b) : velk::stream_rx_buf_append(&io, b);
            results.push_back(r == 1 ? '1' : r == 0 ? '0' : '?');
        }
        return results;
    }

    // Takes lines the way the consumers do: while the ring reports any.
    std::vector<std::string> take_lines(std::uint16_t n = 128) {
        std::vector<std::string> out;
        std::vector<char> buffer(n + 1u, '#');
        for (int guard = 0; io.rx.lines != 0 && guard < 10000; ++guard) {
            const std::int16_t count = velk::stream_rx_ngetline(&io, buffer.data(), n);
            out.emplace_back(buffer.data(), static_cast<std::size_t>(count));
        }
        return out;
    }

    // Takes every byte left in the receive ring.
    std::string drain_rx() {
        std::string out;
        for (int c; (c = velk::stream_rx_getc(&io)) >= 0;) out.push_back(static_cast<char>(c));
        return out;
    }

    // The transmit bytes queued or in flight, oldest first.
    std::string tx_queued() const {
        std::string out;
        const std::uint8_t* p = io.tx.read;
        for (std::uint16_t i = 0; i < velk::stream_tx_used(&io); ++i) {
            out.push_back(static_cast<char>(*p));
            p = p == io.tx.last ? io.tx.start : p + 1;
        }
        return out;
    }
};

} // namespace streams_test
