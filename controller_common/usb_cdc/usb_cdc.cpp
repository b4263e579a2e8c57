#include "usb_cdc/usb_cdc.hpp"
#include "controller_image.hpp"

#include <algorithm>

namespace QV_CONTROLLER_NS {

using board::UsbResult;
using board::UsbSetup;

UsbCdc::UsbCdc(board::Ctl& kernel, board::UsbDevice& core, velk::stream_io& cdc1,
               velk::stream_io& cdc2, board::CTL_EVENT_SET_t* comms_events, WelcomeHook welcome,
               void* welcome_context)
    : kernel_(kernel), core_(core), cdc1_io(cdc1), cdc2_io(cdc2), comms_events_(comms_events),
      welcome_(welcome),
      welcome_context_(welcome_context), cdc1_device_data{CDC1_CMD_EP, CDC1_IN_EP, CDC1_OUT_EP,
                                                          this, 0},
      cdc2_device_data{CDC2_CMD_EP, CDC2_IN_EP, CDC2_OUT_EP, this, 1} {}

UsbCdc::Port UsbCdc::port(int p) {
    if (p == 0)
        return Port{cdc1_io,          cdc1_device_data,  USB1_RxTx_Buffer, APP1_RxTx_Buffer,
                    APP1_RxTx_ptr_in, APP1_RxTx_ptr_out, APP1_RxTx_length, APP1_RxTx_in_flight,
                    USB1_Tx_State,    linecoding1,       CDC1_COMMS_EVENT};
    return Port{cdc2_io,          cdc2_device_data,  USB2_RxTx_Buffer, APP2_RxTx_Buffer,
                APP2_RxTx_ptr_in, APP2_RxTx_ptr_out, APP2_RxTx_length, APP2_RxTx_in_flight,
                USB2_Tx_State,    linecoding2,       CDC2_COMMS_EVENT};
}

void UsbCdc::Init_USBs(CdcStreamStorage& storage, LogHook log, void* log_context) {
    if (log != nullptr) {
        log(log_context, " ... CDC A\n");
        log(log_context, " ... CDC B\n");
    }
    // The controller adds its monitor once both ports are set up.
    velk::stream_setup(&cdc1_io, &kernel_,
                       {"CDC A  ", "cdc1 Rx", "cdc1 Tx", storage.cdc1_rx_buffer, CDC_RX_RING_SIZE,
                        storage.cdc1_tx_buffer, CDC_TX_RING_SIZE, &cdc1_device_data,
                        &cdc_Rx_callback, &cdc_Tx_callback, velk::TxStyle::crlf_with_monitor});
    velk::stream_setup(&cdc2_io, &kernel_,
                       {"CDC B  ", "cdc2 Rx", "cdc2 Tx", storage.cdc2_rx_buffer, CDC_RX_RING_SIZE,
                        storage.cdc2_tx_buffer, CDC_TX_RING_SIZE, &cdc2_device_data,
                        &cdc_Rx_callback, &cdc_Tx_callback, velk::TxStyle::crlf_with_monitor});
}

// ------------------------------------------------------------------ output

int UsbCdc::cdc_Tx_callback(velk::stream_io* stream) {
    const auto* device = static_cast<const CdcDeviceData*>(stream->tx.device);
    if (device == nullptr || device->glue == nullptr) return 0;
    return device->glue->kick(*stream);
}

int UsbCdc::kick(velk::stream_io& stream) {
    board::Ctl* k = stream.kernel;
    // Held across the hand-over and the copy, so that trimming the chunk to
    // what the IN ring took cannot race another kick on this stream.
    if (k != nullptr) k->ctl_mutex_lock(&stream.tx.mutex);
    const velk::TxChunk chunk = velk::stream_tx_handover(&stream);
    const std::uint16_t taken = chunk.length != 0 ? VCP_DataTx(&stream, chunk.length) : 0;
    // What did not fit stays queued in the stream: the next hand-over counts
    // only the bytes taken and continues behind them.
    if (taken < chunk.length) stream.tx.pending = stream.tx.read + taken;
    if (k != nullptr) k->ctl_mutex_unlock(&stream.tx.mutex);
    return taken;
}

void UsbCdc::send_pending_welcomes() {
    for (int i = 0; i < 2; ++i) {
        const int was = kernel_.ctl_global_interrupts_set(0);
        const bool due = welcome_due_[i];
        welcome_due_[i] = false;
        kernel_.ctl_global_interrupts_set(was);
        velk::stream_io& io = i == 0 ? cdc1_io : cdc2_io;
        // A host that dropped DTR again meanwhile gets nothing, as queueing
        // on a disabled stream drops the text anyway.
        if (due && welcome_ != nullptr) welcome_(welcome_context_, &io);
    }
}

void UsbCdc::flush_cdcs() {
    send_pending_welcomes();
    for (velk::stream_io* io : {&cdc1_io, &cdc2_io})
        if (io->tx.size > io->tx.free) cdc_Tx_callback(io);
}

std::uint16_t UsbCdc::in_ring_used(int p) const {
    const std::uint16_t in = p == 0 ? APP1_RxTx_ptr_in : APP2_RxTx_ptr_in;
    const std::uint16_t out = (p == 0 ? APP1_RxTx_ptr_out : APP2_RxTx_ptr_out) % APP_RX_DATA_SIZE;
    const std::uint16_t flight = p == 0 ? APP1_RxTx_in_flight : APP2_RxTx_in_flight;
    return static_cast<std::uint16_t>((in + APP_RX_DATA_SIZE - out) % APP_RX_DATA_SIZE + flight);
}

std::uint16_t UsbCdc::VCP_DataTx(velk::stream_io* stream, std::uint16_t length) {
    const int p = stream == &cdc1_io ? 0 : stream == &cdc2_io ? 1 : -1;
    if (p < 0) return 0;
    // Without a configuration, or with DTR down, nobody is there to send to;
    // holding the text would only hand it, stale, to the next program that
    // opens the port.
    if (!configured_ || stream->tx.enabled == 0) return length;
    Port pt = port(p);
    const int was = kernel_.ctl_global_interrupts_set(0);
    const std::uint16_t used = in_ring_used(p);
    kernel_.ctl_global_interrupts_set(was);
    // One byte stays free so that equal indices always mean an empty ring.
    const auto room = static_cast<std::uint16_t>(APP_RX_DATA_SIZE - 1 - used);
    const std::uint16_t n = std::min(length, room);
    const std::uint8_t* from = stream->tx.read;
    std::uint16_t at = pt.ptr_in;
    for (std::uint16_t i = 0; i < n; ++i) {
        pt.ring[at] = from[i] & 0x7F;
        if (++at == APP_RX_DATA_SIZE) at = 0;
    }
    // Published after the bytes: the interrupt never sees an index ahead of its data.
    pt.ptr_in = at;
    if (n != 0) core_.sof_enable(true);
    return n;
}

void UsbCdc::send_packet(Port& p) {
    const std::uint16_t n = std::min(p.length, CDC_DATA_PACKET_SIZE);
    const std::uint8_t* data = p.ring + p.ptr_out;
    p.in_flight = n;
    p.ptr_out = static_cast<std::uint16_t>(p.ptr_out + n);
    p.length = static_cast<std::uint16_t>(p.length - n);
    p.state = USB_CDC_BUSY;
    core_.ep_transmit(p.device.in_ep, data, n);
}

void UsbCdc::Handle_USBAsynchXfer() {
    for (int i = 0; i < 2; ++i) {
        Port p = port(i);
        if (p.state != USB_CDC_IDLE) continue;
        if (p.ptr_out == APP_RX_DATA_SIZE) p.ptr_out = 0;
        if (p.ptr_out == p.ptr_in) continue;
        p.length = p.ptr_out > p.ptr_in ? static_cast<std::uint16_t>(APP_RX_DATA_SIZE - p.ptr_out)
                                        : static_cast<std::uint16_t>(p.ptr_in - p.ptr_out);
        send_packet(p);
    }
}

bool UsbCdc::all_idle() const {
    return USB1_Tx_State == USB_CDC_IDLE && USB2_Tx_State == USB_CDC_IDLE &&
           APP1_RxTx_ptr_out % APP_RX_DATA_SIZE == APP1_RxTx_ptr_in &&
           APP2_RxTx_ptr_out % APP_RX_DATA_SIZE == APP2_RxTx_ptr_in;
}

UsbResult UsbCdc::usbd_cdc_SOF(std::uint32_t frame) {
    if (frame % 6 == 0) Handle_USBAsynchXfer();
    // Nothing waiting: no need to hear about frames until new output arrives.
    if (all_idle()) core_.sof_enable(false);
    return UsbResult::ok;
}

UsbResult UsbCdc::usbd_cdc_DataIn(std::uint8_t ep) {
    const int i = ep == CDC1_IN_EP ? 0 : ep == CDC2_IN_EP ? 1 : -1;
    if (i < 0) return UsbResult::ok;
    Port p = port(i);
    p.in_flight = 0;
    if (p.state != USB_CDC_BUSY) return UsbResult::ok;
    if (p.length != 0)
        send_packet(p);
    else
        p.state = USB_CDC_IDLE;
    return UsbResult::ok;
}

// ------------------------------------------------------------------- input

UsbResult UsbCdc::usbd_cdc_DataOut(std::uint8_t ep, std::uint16_t length) {
    const int i = ep == CDC1_OUT_EP ? 0 : ep == CDC2_OUT_EP ? 1 : -1;
    if (i < 0) return UsbResult::ok;
    Port p = port(i);
    VCP_DataRx(&p.io, p.out_buffer, std::min(length, CDC_DATA_PACKET_SIZE));
    core_.ep_prepare_rx(ep, p.out_buffer, CDC_DATA_PACKET_SIZE);
    return UsbResult::ok;
}

void UsbCdc::VCP_DataRx(velk::stream_io* stream, const std::uint8_t* buf, std::uint16_t length) {
    const board::CTL_EVENT_SET_t event = stream == &cdc1_io ? CDC1_COMMS_EVENT : CDC2_COMMS_EVENT;
    for (std::uint16_t i = 0; i < length; ++i) {
        const std::uint8_t byte = buf[i];
        // LF is stored as CR, so both end a line.
        if (velk::stream_rx_usb_append(stream, byte) == 1 && (byte == '\r' || byte == '\n') &&
            comms_events_ != nullptr)
            kernel_.ctl_events_set_clear(comms_events_, event, 0);
    }
}

// -------------------------------------------------------- control requests

int UsbCdc::port_of_interface(std::uint16_t interface) const {
    if (interface == 0) return 0;
    if (interface <= 2) return 1;
    return -1;
}

std::uint16_t UsbCdc::VCP_Ctrl(const UsbSetup& req, std::uint8_t* buf, std::uint16_t len) {
    const int i = port_of_interface(req.wIndex);
    if (i < 0) return 0;
    Port p = port(i);
    switch (req.bRequest) {
    case SET_LINE_CODING:
        if (buf != nullptr && len >= 7) std::copy_n(buf, 7, p.coding);
        return 0;
    case GET_LINE_CODING: {
        if (buf == nullptr) return 0;
        const std::uint16_t n = std::min<std::uint16_t>(len, 7);
        std::copy_n(p.coding, n, buf);
        return n;
    }
    case SET_CONTROL_LINE_STATE: {
        const bool dtr = (req.wValue & 0x01) != 0;
        const bool rts = (req.wValue & 0x02) != 0;
        if (rts) core_.ep_prepare_rx(p.device.out_ep, p.out_buffer, CDC_DATA_PACKET_SIZE);
        if (rts && p.io.rx.enabled == 0) receive_enabled(p, i);
        p.io.rx.enabled = rts ? 1 : 0;
        if (dtr && p.io.tx.enabled == 0) {
            p.io.tx.enabled = 1;
            welcome_due_[i] = true;
            // Wakes the task that serves the port, so the welcome goes out
            // before anything that task sends there.
            if (comms_events_ != nullptr) kernel_.ctl_events_set_clear(comms_events_, p.event, 0);
        }
        if (!dtr && p.io.tx.enabled != 0) transmit_disabled(p);
        p.io.tx.enabled = dtr ? 1 : 0;
        return 0;
    }
    default: return 0;
    }
}

void UsbCdc::receive_enabled(Port& p, int index) {
    // Everything in the ring now came before this session: the reader drops
    // it (the interrupt cannot, as the reader owns the ring's read side).
    const velk::stream_buf& rx = p.io.rx;
    if (rx.size == rx.free) return;
    stale_input_[index] = StaleInput{true, rx.free == 0, rx.write};
}

void UsbCdc::transmit_disabled(Port& p) {
    // The program that read the port has gone: what it did not collect is
    // not sent, so none of it waits for the next one. A packet already on
    // the endpoint is the hardware's and finishes.
    p.ptr_out = p.ptr_in;
    p.length = 0;
}

void UsbCdc::drop_input_of_closed_session(velk::stream_io* stream) {
    const int i = stream == &cdc1_io ? 0 : stream == &cdc2_io ? 1 : -1;
    if (i < 0) return;
    const int was = kernel_.ctl_global_interrupts_set(0);
    const StaleInput stale = stale_input_[i];
    stale_input_[i].due = false;
    kernel_.ctl_global_interrupts_set(was);
    if (!stale.due) return;
    // A ring that was full ends where it starts, so its first byte goes
    // whatever the positions say; then up to where the old input ended.
    bool whole_ring = stale.ring_was_full;
    while (whole_ring || stream->rx.read != stale.end) {
        if (velk::stream_rx_getc(stream) < 0) break;
        whole_ring = false;
    }
}

UsbResult UsbCdc::usbd_cdc_Setup(const UsbSetup& req) {
    switch (req.bmRequestType & board::kUsbTypeMask) {
    case board::kUsbTypeClass:
        if (req.wLength == 0) {
            VCP_Ctrl(req, nullptr, 0);
        } else if ((req.bmRequestType & board::kUsbDirIn) != 0) {
            const auto room = std::min<std::uint16_t>(req.wLength, sizeof CmdBuff);
            const std::uint16_t n = VCP_Ctrl(req, CmdBuff, room);
            // A question this class has no answer to is refused.
            if (n == 0) return UsbResult::fail;
            core_.ctl_send_data(CmdBuff, n);
        } else {
            cdc_request_ = req;
            core_.ctl_prepare_rx(CmdBuff, std::min<std::uint16_t>(req.wLength, sizeof CmdBuff));
        }
        return UsbResult::ok;
    case board::kUsbTypeStandard:
        switch (req.bRequest) {
        case board::kUsbGetDescriptor:
            if ((req.wValue >> 8) == CDC_DESCRIPTOR_TYPE) {
                const auto n = static_cast<std::uint16_t>(
                    std::min<std::size_t>({kCdcClassDescMax, std::size_t{req.wLength},
                                           usbd_cdc_CfgDesc.size() - kCdcClassDescOffset}));
                core_.ctl_send_data(usbd_cdc_CfgDesc.data() + kCdcClassDescOffset, n);
            } else {
                core_.ctl_send_data(nullptr, 0);
            }
            return UsbResult::ok;
        case board::kUsbGetInterface:
            core_.ctl_send_data(&USBD_cdc_AltSet, 1);
            return UsbResult::ok;
        case board::kUsbSetInterface:
            // The whole value: 0x0100 is no alternate setting of these interfaces.
            if (req.wValue < 2) {
                USBD_cdc_AltSet = static_cast<std::uint8_t>(req.wValue);
                return UsbResult::ok;
            }
            core_.ctl_stall();
            return UsbResult::fail;
        default: return UsbResult::ok;
        }
    default: return UsbResult::ok;
    }
}

UsbResult UsbCdc::usbd_cdc_EP0_RxReady() {
    if (cdc_request_.wLength != 0)
        VCP_Ctrl(cdc_request_, CmdBuff,
                 std::min<std::uint16_t>(cdc_request_.wLength, sizeof CmdBuff));
    cdc_request_ = UsbSetup{};
    return UsbResult::ok;
}

// --------------------------------------------------------- configuration

UsbResult UsbCdc::usbd_cdc_Init(std::uint8_t) {
    for (int i = 0; i < 2; ++i) {
        Port p = port(i);
        core_.ep_open(p.device.in_ep, CDC_DATA_PACKET_SIZE, board::UsbEpType::bulk);
        core_.ep_open(p.device.out_ep, CDC_DATA_PACKET_SIZE, board::UsbEpType::bulk);
        core_.ep_open(p.device.cmd_ep, CDC_CMD_PACKET_SIZE, board::UsbEpType::interrupt);
        p.ptr_in = p.ptr_out = p.length = p.in_flight = 0;
        p.state = USB_CDC_IDLE;
        core_.ep_prepare_rx(p.device.out_ep, p.out_buffer, CDC_DATA_PACKET_SIZE);
    }
    USBD_cdc_AltSet = 0;
    configured_ = true;
    return UsbResult::ok;
}

UsbResult UsbCdc::usbd_cdc_DeInit(std::uint8_t) {
    configured_ = false;
    for (int i = 0; i < 2; ++i) {
        Port p = port(i);
        core_.ep_close(p.device.in_ep);
        core_.ep_close(p.device.out_ep);
        core_.ep_close(p.device.cmd_ep);
        // A packet on a closed endpoint never completes: start the next
        // configuration with an empty ring rather than a port stuck sending.
        p.ptr_in = p.ptr_out = p.length = p.in_flight = 0;
        p.state = USB_CDC_IDLE;
    }
    welcome_due_[0] = welcome_due_[1] = false;
    core_.sof_enable(false);
    VCP_DeInit();
    return UsbResult::ok;
}

void UsbCdc::VCP_DeInit() {
    cdc1_io.rx.enabled = cdc1_io.tx.enabled = 0;
    cdc2_io.rx.enabled = cdc2_io.tx.enabled = 0;
}

board::UsbBytes UsbCdc::USBD_USR_UnicodeDescriptor(std::uint8_t index) const {
    if (index == 0 || index > kUsbLastString) return {nullptr, 0};
    return {USBD_Strings[index].data, USBD_Strings[index].length};
}

} // namespace QV_CONTROLLER_NS
