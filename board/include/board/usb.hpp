// The USB OTG device core an image talks to. The firmware supplies a class
// (what happens on its endpoints and for its control requests) and its
// descriptors; the core answers the standard requests of enumeration itself,
// moves packets on the endpoints and calls the class back from the USB
// interrupt. Each side is a seam: a plain public function checks its
// arguments and calls the hook the other side implements.
#pragma once
#include <cstddef>
#include <cstdint>

namespace board {

// The eight bytes of a control request as they arrive in the setup stage.
struct UsbSetup {
    std::uint8_t bmRequestType;
    std::uint8_t bRequest;
    std::uint16_t wValue;
    std::uint16_t wIndex;
    std::uint16_t wLength;
};

// bmRequestType fields.
constexpr std::uint8_t kUsbDirIn = 0x80;
constexpr std::uint8_t kUsbTypeMask = 0x60;
constexpr std::uint8_t kUsbTypeStandard = 0x00;
constexpr std::uint8_t kUsbTypeClass = 0x20;
constexpr std::uint8_t kUsbTypeVendor = 0x40;
constexpr std::uint8_t kUsbRecipientMask = 0x1F;
constexpr std::uint8_t kUsbRecipientDevice = 0x00;
constexpr std::uint8_t kUsbRecipientInterface = 0x01;
constexpr std::uint8_t kUsbRecipientEndpoint = 0x02;

// Standard requests.
constexpr std::uint8_t kUsbGetStatus = 0x00;
constexpr std::uint8_t kUsbClearFeature = 0x01;
constexpr std::uint8_t kUsbSetFeature = 0x03;
constexpr std::uint8_t kUsbSetAddress = 0x05;
constexpr std::uint8_t kUsbGetDescriptor = 0x06;
constexpr std::uint8_t kUsbGetConfiguration = 0x08;
constexpr std::uint8_t kUsbSetConfiguration = 0x09;
constexpr std::uint8_t kUsbGetInterface = 0x0A;
constexpr std::uint8_t kUsbSetInterface = 0x0B;

// Descriptor types.
constexpr std::uint8_t kUsbDescDevice = 1;
constexpr std::uint8_t kUsbDescConfiguration = 2;
constexpr std::uint8_t kUsbDescString = 3;
constexpr std::uint8_t kUsbDescInterface = 4;
constexpr std::uint8_t kUsbDescEndpoint = 5;
constexpr std::uint8_t kUsbDescDeviceQualifier = 6;
constexpr std::uint8_t kUsbDescOtherSpeedConfiguration = 7;
constexpr std::uint8_t kUsbDescInterfaceAssociation = 0x0B;

enum class UsbEpType : std::uint8_t { control = 0, isochronous = 1, bulk = 2, interrupt = 3 };

// A class callback either goes on or refuses; a refused request is stalled.
enum class UsbResult : std::uint8_t { ok, fail };

// A descriptor in wire form; length 0 means "there is no such descriptor".
struct UsbBytes {
    const std::uint8_t* data;
    std::uint16_t length;
};

// Endpoints 1 to 5 besides the control endpoint, each in both directions.
constexpr std::uint8_t kUsbEndpoints = 6;
constexpr bool usb_ep_valid(std::uint8_t ep) { return (ep & 0x7F) < kUsbEndpoints; }
constexpr bool usb_ep_in(std::uint8_t ep) { return (ep & 0x80) != 0; }

// What the firmware does on the bus. Every callback runs in the USB interrupt.
class UsbClass {
  public:
    // SET_CONFIGURATION with a configuration the descriptors offer.
    UsbResult init(std::uint8_t config) { return do_init(config); }
    // The configuration ends: bus reset, disconnection or SET_CONFIGURATION 0.
    UsbResult deinit(std::uint8_t config) { return do_deinit(config); }
    // Requests to an interface, and class or vendor requests to the device.
    // The class answers with ctl_send_data, ctl_prepare_rx or ctl_stall.
    UsbResult setup(const UsbSetup& request) { return do_setup(request); }
    // The data stage asked for by ctl_prepare_rx has arrived.
    UsbResult ep0_rx_ready() { return do_ep0_rx_ready(); }
    // The packet given to ep_transmit has gone to the host.
    UsbResult data_in(std::uint8_t ep) {
        return usb_ep_valid(ep) && usb_ep_in(ep) ? do_data_in(ep) : UsbResult::fail;
    }
    // A packet has arrived in the buffer given to ep_prepare_rx.
    UsbResult data_out(std::uint8_t ep, std::uint16_t length) {
        return usb_ep_valid(ep) && !usb_ep_in(ep) ? do_data_out(ep, length) : UsbResult::fail;
    }
    // Start of frame. `frame` counts the frames since the last bus reset
    // (the first is 1); the core counts every frame, whether it calls back or
    // not, so a class that asks for callbacks only while it has work still
    // sees the true frame phase.
    UsbResult sof(std::uint32_t frame) { return do_sof(frame); }

  protected:
    ~UsbClass() = default;
    virtual UsbResult do_init(std::uint8_t config) = 0;
    virtual UsbResult do_deinit(std::uint8_t config) = 0;
    virtual UsbResult do_setup(const UsbSetup& request) = 0;
    virtual UsbResult do_ep0_rx_ready() = 0;
    virtual UsbResult do_data_in(std::uint8_t ep) = 0;
    virtual UsbResult do_data_out(std::uint8_t ep, std::uint16_t length) = 0;
    virtual UsbResult do_sof(std::uint32_t frame) = 0;
};

// The descriptors the core serves to GET_DESCRIPTOR. A descriptor of length 0
// does not exist and the request is stalled.
class UsbDescriptors {
  public:
    UsbBytes device() { return do_device(); }
    UsbBytes device_qualifier() { return do_device_qualifier(); }
    UsbBytes configuration() { return do_configuration(); }
    UsbBytes other_speed_configuration() { return do_other_speed_configuration(); }
    // String descriptor 0: the supported languages.
    UsbBytes language() { return do_language(); }
    UsbBytes string(std::uint8_t index) {
        return index != 0 ? do_string(index) : UsbBytes{nullptr, 0};
    }

  protected:
    ~UsbDescriptors() = default;
    virtual UsbBytes do_device() = 0;
    virtual UsbBytes do_device_qualifier() = 0;
    virtual UsbBytes do_configuration() = 0;
    virtual UsbBytes do_other_speed_configuration() = 0;
    virtual UsbBytes do_language() = 0;
    virtual UsbBytes do_string(std::uint8_t index) = 0;
};

// The device core. Endpoint operations are called from the class callbacks
// or from tasks; buffers handed over stay the caller's and must stay valid
// until the matching data_in / data_out callback.
class UsbDevice {
  public:
    static constexpr std::uint16_t kMaxPacket = 64;

    // Registers the class and descriptors and connects to the bus.
    void start(UsbClass& cls, UsbDescriptors& descriptors) { do_start(cls, descriptors); }

    void ep_open(std::uint8_t ep, std::uint16_t max_packet, UsbEpType type) {
        if (usb_ep_valid(ep) && (ep & 0x7F) != 0 && max_packet != 0 && max_packet <= kMaxPacket)
            do_ep_open(ep, max_packet, type);
    }
    void ep_close(std::uint8_t ep) {
        if (usb_ep_valid(ep) && (ep & 0x7F) != 0) do_ep_close(ep);
    }
    // One packet of at most the endpoint's packet size on an IN endpoint.
    void ep_transmit(std::uint8_t ep, const std::uint8_t* data, std::uint16_t length) {
        if (usb_ep_valid(ep) && usb_ep_in(ep) && (data != nullptr || length == 0) &&
            length <= kMaxPacket)
            do_ep_transmit(ep, data, length);
    }
    // Arms an OUT endpoint for one packet of at most `length` bytes.
    void ep_prepare_rx(std::uint8_t ep, std::uint8_t* buffer, std::uint16_t length) {
        if (usb_ep_valid(ep) && !usb_ep_in(ep) && buffer != nullptr && length != 0)
            do_ep_prepare_rx(ep, buffer, length);
    }
    // Bytes of the last packet received on an OUT endpoint.
    std::uint16_t ep_rx_count(std::uint8_t ep) {
        return usb_ep_valid(ep) && !usb_ep_in(ep) ? do_ep_rx_count(ep) : 0;
    }
    // The data stage of the current IN request; the core sends at most the
    // request's wLength bytes. Length 0 is an empty data stage.
    void ctl_send_data(const std::uint8_t* data, std::uint16_t length) {
        do_ctl_send_data(data, data != nullptr ? length : 0);
    }
    // Receives the data stage of the current OUT request; ep0_rx_ready follows.
    void ctl_prepare_rx(std::uint8_t* buffer, std::uint16_t length) {
        if (buffer != nullptr && length != 0) do_ctl_prepare_rx(buffer, length);
    }
    void ctl_stall() { do_ctl_stall(); }
    // The start-of-frame callback is wanted. A class with nothing to do in a
    // frame turns it off; the frame count goes on. (The host's core raises no
    // interrupt while it is off; a chip's core takes every frame's interrupt
    // and only leaves out the callback.)
    void sof_enable(bool on) { do_sof_enable(on); }

  protected:
    ~UsbDevice() = default;
    virtual void do_start(UsbClass& cls, UsbDescriptors& descriptors) = 0;
    virtual void do_ep_open(std::uint8_t ep, std::uint16_t max_packet, UsbEpType type) = 0;
    virtual void do_ep_close(std::uint8_t ep) = 0;
    virtual void do_ep_transmit(std::uint8_t ep, const std::uint8_t* data,
                                std::uint16_t length) = 0;
    virtual void do_ep_prepare_rx(std::uint8_t ep, std::uint8_t* buffer, std::uint16_t length) = 0;
    virtual std::uint16_t do_ep_rx_count(std::uint8_t ep) = 0;
    virtual void do_ctl_send_data(const std::uint8_t* data, std::uint16_t length) = 0;
    virtual void do_ctl_prepare_rx(std::uint8_t* buffer, std::uint16_t length) = 0;
    virtual void do_ctl_stall() = 0;
    virtual void do_sof_enable(bool on) = 0;
};

} // namespace board
