// The eight streams of controller7k: six USARTs with interrupt reception into
// small rings and DMA transmission, two USB virtual COM ports; port bits; and
// multicast to sets of ports.
#pragma once
#include <cstdint>

#include "board/periph.hpp"
#include "image_fwd.hpp"
#include "velk/stream_io.hpp"

namespace controller7k {

// Port bits, one per stream.
enum PortBit : std::uint16_t {
    kChanA = 1,
    kChanB = 2,
    kChanC = 4,
    kChanD = 8,
    kV24 = 16,
    kPod = 32,
    kCdcA = 64,
    kCdcB = 128,
    kHostPorts = 0xF0,
    kChannelPorts = 0x0F,
};

// The USARTs in the order they are initialised: USART1, USART2, USART3,
// UART4, UART5, USART6.
struct UsartPortInfo {
    const char* label;
    const char* rx_name;
    const char* tx_name;
    std::uint16_t rx_size;
    std::uint16_t tx_size;
    std::uint8_t comms_bit; // bit in comms_events (and irq_events)
    std::uint16_t port_bit;
    const char* init_log;
};
inline constexpr UsartPortInfo kUsartPorts[6] = {
    {"Chan A ", "usart1 Rx", "usart1 Tx", 512, 512, 1, kChanA, " ... USART 1\n"},
    {"V24    ", "usart2 Rx", "usart2 Tx", 512, 1024, 2, kV24, " ... USART 2\n"},
    {"Pod    ", "usart3 Rx", "usart3 Tx", 512, 512, 4, kPod, " ... USART 3\n"},
    {"Chan C ", "usart4 Rx", "usart4 Tx", 512, 512, 8, kChanC, " ... USART 4\n"},
    {"Chan D ", "usart5 Rx", "usart5 Tx", 512, 512, 16, kChanD, " ... USART 5\n"},
    {"Chan B ", "usart6 Rx", "usart6 Tx", 512, 512, 32, kChanB, " ... USART 6\n"},
};

class Ports {
  public:
    explicit Ports(Controller7k& c) : c_(c) {}

    // Index 0..5 follows kUsartPorts (usart1_io .. usart6_io).
    velk::stream_io usart_io[6]{};
    velk::stream_io& usart1_io = usart_io[0];
    velk::stream_io& usart2_io = usart_io[1];
    velk::stream_io& usart3_io = usart_io[2];
    velk::stream_io& usart4_io = usart_io[3];
    velk::stream_io& usart5_io = usart_io[4];
    velk::stream_io& usart6_io = usart_io[5];
    velk::stream_io cdc1_io{};
    velk::stream_io cdc2_io{};

    std::uint16_t live_reporting = 0x002F;

    // Interrupt receive rings, 32 bytes each; at most 31 unread bytes.
    static constexpr unsigned kRingSize = 32;
    struct RxRing {
        std::uint8_t buf[kRingSize];
        std::uint8_t fill_idx;
        std::uint8_t unfill_idx;
    };
    RxRing rx_ring[6]{};

    struct UsartDevice {
        Ports* owner;
        int index;
    };
    UsartDevice usart_device_data[6]{};

    void Init_USARTs();
    void Init_USBs();
    void flush_usarts();
    void flush_cdcs();
    std::uint16_t multicast_puts(std::uint16_t explicit_ports, std::uint16_t candidates,
                                 const char* text);
    std::uint16_t stream_to_ID(const velk::stream_io* s) const;
    Port port_of_bit(std::uint16_t bit);
    // Interrupt handler body and lower half of USART n (0..5 as above).
    void usart_irq(int n);
    void low_handle_usart(int n);

  private:
    static int usart_Rx_callback(velk::stream_io* s);
    static int usart_Tx_callback(velk::stream_io* s);
    void setup_stream(velk::stream_io& s, const char* label, const char* rx_name,
                      const char* tx_name);

    Controller7k& c_;
    std::uint8_t usart1_rx_buffer[512]{}, usart1_tx_buffer[512]{};
    std::uint8_t usart2_rx_buffer[512]{}, usart2_tx_buffer[1024]{};
    std::uint8_t usart3_rx_buffer[512]{}, usart3_tx_buffer[512]{};
    std::uint8_t usart4_rx_buffer[512]{}, usart4_tx_buffer[512]{};
    std::uint8_t usart5_rx_buffer[512]{}, usart5_tx_buffer[512]{};
    std::uint8_t usart6_rx_buffer[512]{}, usart6_tx_buffer[512]{};
    std::uint8_t cdc1_rx_buffer[512]{}, cdc1_tx_buffer[512]{};
    std::uint8_t cdc2_rx_buffer[512]{}, cdc2_tx_buffer[512]{};
};

} // namespace controller7k
