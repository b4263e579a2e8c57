// The streams of a controller: its USARTs (the variant's port set) with interrupt reception into
// small rings and DMA transmission, two USB virtual COM ports; port bits; and
// multicast to sets of ports.
#pragma once
#include "controller_image.hpp"
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "port.hpp"
#include "usb_cdc/usb_cdc.hpp"
#include "velk/byte_ring.hpp"
#include QV_CONTROLLER_VARIANT
#include "velk/stream_io.hpp"

namespace QV_CONTROLLER_NS {

class Diag;
class TaskKit;
class UsbCdc;

inline constexpr const auto& kUsartPorts = Variant::kUsartPorts;
inline constexpr int kUsarts = Variant::kUsarts;

class Ports {
  public:
    // What this component reaches of the image.
    struct Context {
        TaskKit& kit;
        board::Ctl& ctl;
        Diag& diag;
        board::Usart* const* usart; // the USARTs in kUsartPorts order
        board::CTL_EVENT_SET_t& irq_events;
        board::CTL_EVENT_SET_t& comms_events;
        UsbCdc& usb;
    };
    explicit Ports(const Context& c) : c_(c) {}

    // Index follows kUsartPorts, the variant's port set.
    velk::stream_io usart_io[kUsarts]{};
    // The host-facing serial ports by what they are for.
    velk::stream_io& v24_io = usart_io[Variant::kV24Usart];
    velk::stream_io& pod_io = usart_io[Variant::kPodUsart];
    velk::stream_io cdc1_io{};
    velk::stream_io cdc2_io{};

    std::uint16_t live_reporting = Variant::kLiveAtStart;

    // Interrupt receive rings, 32 bytes each; at most 31 unread bytes.
    using RxRing = velk::ByteRing<32, velk::RingFull::one_slot_short>;
    RxRing rx_ring[kUsarts]{};

    struct UsartDevice {
        Ports* owner;
        int index;
    };
    UsartDevice usart_device_data[kUsarts]{};
    // The USART interrupt handler; its context is the port's UsartDevice.
    static void USART_IRQHandler(void* device);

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
    static void log_to_syslog(void* self, const char* text);
    static int usart_Rx_callback(velk::stream_io* s);
    static int usart_Tx_callback(velk::stream_io* s);

    Context c_;
    // The rings of the USART streams, one after another in kUsartPorts order.
    std::uint8_t usart_rings_[Variant::usart_ring_bytes()]{};
    CdcStreamStorage cdc_rings_{};
};

} // namespace QV_CONTROLLER_NS
