// The two USB virtual COM ports of a controller, CDC A (`cdc1_io`) and
// CDC B (`cdc2_io`): the CDC class glue between the USB device core and the
// streams, with the ports' packet buffers, IN rings and line codings.
//
// Output path: a task queues text on the stream; the kick (`cdc_Tx_callback`)
// copies the stream's next chunk into the port's IN ring; every sixth frame
// the USB interrupt starts sending what the ring holds, 64 bytes a packet, and
// each finished packet pulls the next one of the run.
//
// Input path: each OUT packet goes byte by byte into the stream's receive ring
// from the USB interrupt, and a stored CR posts the port's `comms_events` bit.
#pragma once
#include "controller_image.hpp"
#include <cstdint>

#include "board/ctl.hpp"
#include "board/usb.hpp"
#include "usb_cdc/usbd_desc.hpp"
#include "velk/stream_io.hpp"

namespace QV_CONTROLLER_NS {

constexpr std::uint16_t APP_RX_DATA_SIZE = 8384; // each IN ring
constexpr std::uint16_t CDC_RX_RING_SIZE = 512;
constexpr std::uint16_t CDC_TX_RING_SIZE = 512;
constexpr board::CTL_EVENT_SET_t CDC1_COMMS_EVENT = 64;
constexpr board::CTL_EVENT_SET_t CDC2_COMMS_EVENT = 128;

// CDC class requests.
constexpr std::uint8_t SEND_ENCAPSULATED_COMMAND = 0x00;
constexpr std::uint8_t GET_ENCAPSULATED_RESPONSE = 0x01;
constexpr std::uint8_t SET_LINE_CODING = 0x20;
constexpr std::uint8_t GET_LINE_CODING = 0x21;
constexpr std::uint8_t SET_CONTROL_LINE_STATE = 0x22;
constexpr std::uint8_t CDC_DESCRIPTOR_TYPE = 0x21;

constexpr std::uint8_t USB_CDC_IDLE = 0;
constexpr std::uint8_t USB_CDC_BUSY = 1;

// The device a CDC stream's `device` fields refer to: its three endpoints in
// the order notification IN, data IN, data OUT, and the glue that serves it.
class UsbCdc;
struct CdcDeviceData {
    std::uint8_t cmd_ep;
    std::uint8_t in_ep;
    std::uint8_t out_ep;
    UsbCdc* glue;
    std::uint8_t port; // 0: CDC A, 1: CDC B
};

// The ring storage of the two CDC streams, owned by the image.
struct CdcStreamStorage {
    std::uint8_t cdc1_rx_buffer[CDC_RX_RING_SIZE];
    std::uint8_t cdc1_tx_buffer[CDC_TX_RING_SIZE];
    std::uint8_t cdc2_rx_buffer[CDC_RX_RING_SIZE];
    std::uint8_t cdc2_tx_buffer[CDC_TX_RING_SIZE];
};

// Queues the welcome text on a stream; the image provides it. It runs in task
// context, never in the USB interrupt, because queueing text takes the
// stream's transmit mutex: the interrupt marks the welcome due and posts the
// port's `comms_events` bit; the task serving the port calls
// send_pending_welcomes at the top of its pass, and the Ticker's flush_cdcs
// catches any left.
using WelcomeHook = void (*)(void* context, velk::stream_io* stream);
// The image's syslog.
using LogHook = void (*)(void* context, const char* text);

class UsbCdc final : public board::UsbClass, public board::UsbDescriptors {
  public:
    UsbCdc(board::Ctl& kernel, board::UsbDevice& core, velk::stream_io& cdc1_io,
           velk::stream_io& cdc2_io, board::CTL_EVENT_SET_t* comms_events, WelcomeHook welcome,
           void* welcome_context);
    UsbCdc(const UsbCdc&) = delete;
    UsbCdc& operator=(const UsbCdc&) = delete;

    // The one set-up of both CDC streams, over ring storage the image owns:
    // logs " ... CDC A\n" and " ... CDC B\n", sets storage, labels, kernel and
    // transmit style (the monitor hook is left as the image set it), points
    // both `device` fields at the port's device data and calls `stream_init`
    // with this glue's callbacks and 512/512 rings.
    void Init_USBs(CdcStreamStorage& storage, LogHook log = nullptr, void* log_context = nullptr);
    // Hands the class and the descriptors to the device core, which connects.
    void start_USB_device() { core_.start(*this, *this); }
    // The Ticker's 10 ms beat: queues the welcome on a port whose host has
    // raised DTR since the last beat, then moves on output whose kick found
    // the IN ring full.
    void flush_cdcs();
    void send_pending_welcomes();
    // Run by the task that reads the port's lines, before it takes one: what
    // the device received before the host last raised RTS was written by a
    // program that has closed the port since, and the next program must not
    // get its answers. Drops exactly those bytes, however the interrupt fell.
    void drop_input_of_closed_session(velk::stream_io* stream);

    // ---- stream callbacks ----
    static int cdc_Rx_callback(velk::stream_io*) { return 0; }
    static int cdc_Tx_callback(velk::stream_io* stream);

    // ---- class callbacks (USB interrupt) ----
    board::UsbResult usbd_cdc_Init(std::uint8_t config);
    board::UsbResult usbd_cdc_DeInit(std::uint8_t config);
    board::UsbResult usbd_cdc_Setup(const board::UsbSetup& req);
    board::UsbResult usbd_cdc_EP0_RxReady();
    board::UsbResult usbd_cdc_DataIn(std::uint8_t ep);
    board::UsbResult usbd_cdc_DataOut(std::uint8_t ep, std::uint16_t length);
    board::UsbResult usbd_cdc_SOF(std::uint32_t frame);

    // ---- the virtual COM port operations ----
    void VCP_DeInit();
    // Runs a class request for the port its interface names; for GET requests
    // it fills `buf` and returns the byte count of the answer (0: no answer).
    std::uint16_t VCP_Ctrl(const board::UsbSetup& req, std::uint8_t* buf, std::uint16_t len);
    // Copies `length` bytes from the stream's transmit `read` position into
    // the port's IN ring, bit 7 cleared. Takes only what the ring has room
    // for and returns that count; the rest stays in the stream.
    std::uint16_t VCP_DataTx(velk::stream_io* stream, std::uint16_t length);
    void VCP_DataRx(velk::stream_io* stream, const std::uint8_t* buf, std::uint16_t length);
    // Starts the next IN run of every idle port.
    void Handle_USBAsynchXfer();

    // ---- descriptor callbacks ----
    board::UsbBytes USBD_USR_DeviceDescriptor() const {
        return {USBD_DeviceDesc.data(), USBD_DeviceDesc.size()};
    }
    board::UsbBytes USBD_USR_DeviceQualifierDescriptor() const {
        return {USBD_DeviceQualifierDesc.data(), USBD_DeviceQualifierDesc.size()};
    }
    board::UsbBytes USBD_cdc_GetCfgDesc() const {
        return {usbd_cdc_CfgDesc.data(), usbd_cdc_CfgDesc.size()};
    }
    board::UsbBytes USBD_cdc_GetOtherCfgDesc() const { return USBD_cdc_GetCfgDesc(); }
    board::UsbBytes USBD_USR_LangIDStrDescriptor() const {
        return {USBD_LangIDDesc.data(), USBD_LangIDDesc.size()};
    }
    // Strings 1 to 8. Any other index has no descriptor: the core stalls the
    // request, the USB answer for a string that does not exist.
    board::UsbBytes USBD_USR_UnicodeDescriptor(std::uint8_t index) const;

    // ---- state, for the image's monitor and for tests ----
    bool usb_configured() const { return configured_; }
    const std::uint8_t* line_coding(int port) const {
        return port == 0 ? linecoding1 : linecoding2;
    }
    std::uint16_t in_ring_used(int port) const;

  private:
    // One port's share of the glue's records.
    struct Port {
        velk::stream_io& io;
        const CdcDeviceData& device;
        std::uint8_t* out_buffer;
        std::uint8_t* ring;
        std::uint16_t& ptr_in;
        std::uint16_t& ptr_out;
        std::uint16_t& length;
        std::uint16_t& in_flight;
        std::uint8_t& state;
        std::uint8_t* coding;
        board::CTL_EVENT_SET_t event;
    };
    Port port(int p);
    int port_of_interface(std::uint16_t interface) const;
    int kick(velk::stream_io& stream);
    void receive_enabled(Port& p, int index);
    void transmit_disabled(Port& p);
    void send_packet(Port& p);
    bool all_idle() const;

    board::UsbResult do_init(std::uint8_t config) override { return usbd_cdc_Init(config); }
    board::UsbResult do_deinit(std::uint8_t config) override { return usbd_cdc_DeInit(config); }
    board::UsbResult do_setup(const board::UsbSetup& r) override { return usbd_cdc_Setup(r); }
    board::UsbResult do_ep0_rx_ready() override { return usbd_cdc_EP0_RxReady(); }
    board::UsbResult do_data_in(std::uint8_t ep) override { return usbd_cdc_DataIn(ep); }
    board::UsbResult do_data_out(std::uint8_t ep, std::uint16_t n) override {
        return usbd_cdc_DataOut(ep, n);
    }
    board::UsbResult do_sof(std::uint32_t frame) override { return usbd_cdc_SOF(frame); }
    board::UsbBytes do_device() override { return USBD_USR_DeviceDescriptor(); }
    board::UsbBytes do_device_qualifier() override { return USBD_USR_DeviceQualifierDescriptor(); }
    board::UsbBytes do_configuration() override { return USBD_cdc_GetCfgDesc(); }
    board::UsbBytes do_other_speed_configuration() override { return USBD_cdc_GetOtherCfgDesc(); }
    board::UsbBytes do_language() override { return USBD_USR_LangIDStrDescriptor(); }
    board::UsbBytes do_string(std::uint8_t index) override {
        return USBD_USR_UnicodeDescriptor(index);
    }

    board::Ctl& kernel_;
    board::UsbDevice& core_;
    velk::stream_io& cdc1_io;
    velk::stream_io& cdc2_io;
    board::CTL_EVENT_SET_t* comms_events_;
    WelcomeHook welcome_;
    void* welcome_context_;

    CdcDeviceData cdc1_device_data;
    CdcDeviceData cdc2_device_data;

    std::uint8_t USB1_RxTx_Buffer[CDC_DATA_PACKET_SIZE] = {};
    std::uint8_t USB2_RxTx_Buffer[CDC_DATA_PACKET_SIZE] = {};
    std::uint8_t APP1_RxTx_Buffer[APP_RX_DATA_SIZE] = {};
    std::uint8_t APP2_RxTx_Buffer[APP_RX_DATA_SIZE] = {};
    std::uint16_t APP1_RxTx_ptr_in = 0;
    std::uint16_t APP1_RxTx_ptr_out = 0;
    std::uint16_t APP1_RxTx_length = 0;
    std::uint16_t APP2_RxTx_ptr_in = 0;
    std::uint16_t APP2_RxTx_ptr_out = 0;
    std::uint16_t APP2_RxTx_length = 0;
    // Bytes of the packet on the data IN endpoint: the hardware still reads
    // them from the ring, so new output must not land on them.
    std::uint16_t APP1_RxTx_in_flight = 0;
    std::uint16_t APP2_RxTx_in_flight = 0;
    std::uint8_t USB1_Tx_State = USB_CDC_IDLE;
    std::uint8_t USB2_Tx_State = USB_CDC_IDLE;
    // 57600 baud (little-endian), 1 stop bit, no parity, 8 data bits.
    std::uint8_t linecoding1[7] = {0x00, 0xE1, 0x00, 0x00, 0, 0, 8};
    std::uint8_t linecoding2[7] = {0x00, 0xE1, 0x00, 0x00, 0, 0, 8};

    // The class request whose data stage is on its way.
    board::UsbSetup cdc_request_{};
    std::uint8_t CmdBuff[8] = {};
    std::uint8_t USBD_cdc_AltSet = 0;
    bool configured_ = false;
    // Set in the USB interrupt when DTR comes up on a closed port; the welcome
    // itself is queued on the next beat.
    bool welcome_due_[2] = {false, false};
    // Where the receive ring's old input ended when RTS last came up: the
    // reader drops bytes up to there (all of a ring that was full then).
    struct StaleInput {
        bool due = false;
        bool ring_was_full = false;
        std::uint8_t* end = nullptr;
    };
    StaleInput stale_input_[2] = {};
};

static_assert(APP_RX_DATA_SIZE == 8384 && CDC_RX_RING_SIZE == 512 && CDC_TX_RING_SIZE == 512);
static_assert(APP_RX_DATA_SIZE > CDC_TX_RING_SIZE, "a whole stream ring fits an empty IN ring");

} // namespace QV_CONTROLLER_NS
