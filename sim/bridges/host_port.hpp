// One host-facing port of the instrument, as the bridges see it.
//
// The instrument (the controller image with its USART and USB models) owns the
// ports; the bridges (pseudo-terminals, TCP) carry bytes between them and the
// programs on the host. Everything here runs on qvsim's one thread, between
// steps of the world, so no call needs a lock.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sim {

enum class PortKind : std::uint8_t {
    usb_cdc, // a virtual COM port of the USB device: open/close move DTR and RTS
    usart,   // a serial line: bytes enter at the wire rate, nobody sees opens
};

constexpr std::string_view to_string(PortKind k) {
    return k == PortKind::usb_cdc ? "usb-cdc" : "usart";
}

// What a port tells the bridge side. The bridge installs one listener per port
// before the world runs; the port calls it from inside the world (at the
// virtual time of the event that caused it).
class HostPortListener {
  public:
    // Bytes the device sends to the host. Delivered to every host that has
    // the port open and dropped when none has.
    virtual void from_device(std::span<const std::uint8_t> bytes) = 0;
    // The device has gone from the host's bus (a USB port across a power
    // cycle or a USB reset): every host holding the port is hung up and the
    // port cannot be opened until `device_attached`. The hosts that were cut
    // off get no `host_closed`; the device starts over with no host.
    virtual void device_detached() = 0;
    // The device is on the bus again (USB enumerated): the port can be opened
    // again, on a fresh pseudo-terminal.
    virtual void device_attached() = 0;

  protected:
    ~HostPortListener() = default;
};

class HostPort {
  public:
    virtual ~HostPort() = default;

    // The port's name on the host side and in the state directory:
    // "cdc-a", "cdc-b", "v24", "pod", "chan-a" ... "chan-d".
    virtual std::string_view name() const = 0;
    virtual PortKind kind() const = 0;

    // Host → device, at the world's current time. A USART port queues the
    // bytes on its wire so they arrive one frame time apart (57600 baud, 8N2);
    // a USB port passes them in OUT packets of at most 64 bytes. The bridge
    // hands over whatever the host wrote, in order, without pacing.
    virtual void to_device(std::span<const std::uint8_t> bytes) = 0;

    // The first host has opened the port / the last one has closed it. A USB
    // port raises DTR and RTS on open and drops them on close; a USART port
    // discards what the device sends while closed (so nothing queues up for a
    // later opener). Calls alternate, starting with `host_opened`.
    virtual void host_opened() = 0;
    virtual void host_closed() = 0;

    // Bytes handed to to_device that the device has not taken yet: still on
    // the wire (USART) or waiting for the device to arm its endpoint (USB).
    // The bridges stop reading from the host while this is high, so a host
    // that writes faster than the line is held back as by a real port.
    virtual std::size_t to_device_waiting() const { return 0; }
    // Gives up what to_device_waiting counts: a program that wrote faster
    // than the line has left, and the rest of its flood is nobody's.
    virtual void drop_waiting() {}

    // Whether the device is on the host's bus now. USART ports always are; a
    // USB port is not between `device_detached` and `device_attached`.
    virtual bool attached() const { return true; }
    // Whether qvsim's --tcp serves this port, and on which port number above
    // the base; the instrument decides.
    virtual std::optional<unsigned> tcp_offset() const { return std::nullopt; }

    // Installed once by the bridge side; nullptr detaches it.
    void set_listener(HostPortListener* listener) { listener_ = listener; }

  protected:
    HostPortListener* listener() const { return listener_; }

  private:
    HostPortListener* listener_ = nullptr;
};

} // namespace sim
