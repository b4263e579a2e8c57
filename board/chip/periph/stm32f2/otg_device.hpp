// The UsbDevice seam on an STM32F2 OTG core as a full-speed device (the FS
// core, or the HS core on its built-in full-speed transceiver), in slave
// mode: the CPU moves every packet through the FIFOs. Each IN endpoint has a
// transmit FIFO of its own large enough for one packet, so a packet goes
// into its FIFO at once when the class hands it over.
//
// The start-of-frame interrupt stays on: the core counts every frame and
// calls the class back only while it asks for the callbacks.
#pragma once
#include <array>
#include <cstdint>

#include "board/usb.hpp"
#include "board/usb_requests.hpp"
#include "regs/stm32f2/otg.hpp"

namespace board::chip::stm32f2 {

struct OtgSetup {
    std::uint8_t endpoints;     // the core's endpoints, control endpoint included (FS 4, HS 6)
    bool vbus_sensing;          // VBUS on its pin (PA9 for FS, PB13 for HS)
    std::uint32_t settle_loops; // busy loops for the 25 ms the core needs in forced device mode
};

// The FIFO RAM in 32-bit words: the shared receive FIFO, then one transmit
// FIFO for each IN endpoint.
struct OtgFifoPlan {
    static constexpr std::uint16_t kRxWords = 128;
    static constexpr std::uint16_t kTxWords = 32;
    static constexpr std::uint16_t tx_start(std::uint8_t ep) { return kRxWords + ep * kTxWords; }
    static constexpr std::uint16_t total(std::uint8_t endpoints) { return tx_start(endpoints); }
};
static_assert(OtgFifoPlan::total(4) <= 320, "the FS core has 1.25 KiB of FIFO RAM");
static_assert(OtgFifoPlan::total(6) <= 1024, "the HS core has 4 KiB of FIFO RAM");
static_assert(OtgFifoPlan::kTxWords * 4 >= UsbDevice::kMaxPacket);

class OtgDevice final : public UsbDevice, private UsbControlEndpoint {
  public:
    OtgDevice(OtgRegs& regs, const OtgSetup& setup) : regs_(regs), setup_(setup) {}
    // The core's global interrupt.
    void irq();
    // Opens asked of endpoints the core lacks: the class's configuration
    // names an endpoint this core cannot serve, so the host's transfers on it
    // never complete.
    std::uint8_t refused_endpoints() const { return refused_; }

  private:
    enum class Ep0Stage : std::uint8_t { idle, data_in, data_out, status_in, status_out };
    struct InEp {
        bool open = false;
        bool busy = false;
        std::uint16_t max_packet = 0;
    };
    struct OutEp {
        bool open = false;
        std::uint16_t max_packet = 0;
        std::uint8_t* buffer = nullptr;
        std::uint16_t length = 0;
        std::uint16_t received = 0;
    };
    struct Ep0 {
        Ep0Stage stage = Ep0Stage::idle;
        UsbSetup request{};
        const std::uint8_t* in_data = nullptr;
        std::uint16_t in_left = 0;
        bool in_zero_packet = false; // a short answer that ends on a full packet
        std::uint8_t* rx_buffer = nullptr;
        std::uint16_t rx_length = 0;
        std::uint16_t rx_received = 0;
    };

    // The seam's hooks.
    void do_start(UsbClass& cls, UsbDescriptors& descriptors) override;
    void do_ep_open(std::uint8_t ep, std::uint16_t max_packet, UsbEpType type) override;
    void do_ep_close(std::uint8_t ep) override;
    void do_ep_transmit(std::uint8_t ep, const std::uint8_t* data, std::uint16_t length) override;
    void do_ep_prepare_rx(std::uint8_t ep, std::uint8_t* buffer, std::uint16_t length) override;
    std::uint16_t do_ep_rx_count(std::uint8_t ep) override { return out_[ep & 0x7F].received; }
    void do_ctl_send_data(const std::uint8_t* data, std::uint16_t length) override;
    void do_ctl_prepare_rx(std::uint8_t* buffer, std::uint16_t length) override;
    void do_ctl_stall() override;
    void do_sof_enable(bool on) override { sof_wanted_ = on; }

    // The control endpoint as the standard requests use it.
    void send(const std::uint8_t* data, std::uint16_t length) override {
        do_ctl_send_data(data, length);
    }
    void stall() override { do_ctl_stall(); }
    void set_address(std::uint8_t address) override;

    void core_init();
    void flush_fifos();
    void bus_reset();
    void enumeration_done();
    void read_rx_fifo();
    void in_endpoint_events();
    void out_endpoint_events();
    void start_of_frame();
    void on_setup();
    void ep0_in_done();
    void ep0_out_done();
    void ep0_send_next();
    void ep0_status_in();
    void arm_ep0_out(std::uint16_t length);
    void arm_setup();
    void write_packet(std::uint8_t ep, const std::uint8_t* data, std::uint16_t length);
    void read_packet(std::uint8_t* into, std::uint16_t room, std::uint16_t count);

    OtgRegs& regs_;
    OtgSetup setup_;
    std::uint8_t refused_ = 0;
    UsbRequests requests_{*this};
    std::array<InEp, kUsbEndpoints> in_{};
    std::array<OutEp, kUsbEndpoints> out_{};
    Ep0 ep0_{};
    std::uint8_t setup_bytes_[8] = {};
    bool answered_ = false;
    bool stalled_ = false;
    bool sof_wanted_ = false;
    std::uint32_t frame_ = 0;
};

} // namespace board::chip::stm32f2
