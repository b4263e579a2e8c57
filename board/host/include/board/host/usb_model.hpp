// The USB device core of a host MCU together with the USB host that talks to
// it, in virtual time. The core side answers the standard requests of
// enumeration from the firmware's descriptors and calls the firmware's class
// back as interrupts; the host side enumerates, frames the bus, moves bulk
// packets and plays the two virtual COM ports (CDC A, CDC B) the way a host's
// serial driver does.
//
// Host operations (attach, control requests, open, send ...) are called from
// test code or from world events, never from a firmware task: the interrupts
// they raise are taken at once, as when the bus interrupts a blocked CPU.
//
// Start-of-frame: frames run every 1 ms from the bus reset, and the core keeps
// counting them whether or not it calls the class back. It raises the SOF
// interrupt only while the class has it enabled (UsbDevice::sof_enable), so an
// idle port costs no events at all. The class sees the true frame number in
// every callback, which makes this indistinguishable, from the firmware's
// side, from a bus that interrupts every frame to a class that ignores the
// frames it has no use for.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "board/host/ctl_host.hpp"
#include "board/usb.hpp"
#include "board/usb_requests.hpp"
#include "sim/event_queue.hpp"

namespace board::host {

class UsbModel final : public UsbDevice, private UsbControlEndpoint, private sim::EventHandler {
  public:
    static constexpr int kPorts = 2;
    static constexpr sim::Nanos kFrame = sim::kMillisecond;

    // Where a virtual COM port lives: its communication interface and its
    // bulk endpoints.
    struct PortMap {
        std::uint8_t interface;
        std::uint8_t ep_out;
        std::uint8_t ep_in;
    };
    static constexpr PortMap kCdcPorts[kPorts] = {{0, 0x01, 0x81}, {2, 0x03, 0x83}};

    // CDC class requests.
    static constexpr std::uint8_t kSetLineCoding = 0x20;
    static constexpr std::uint8_t kGetLineCoding = 0x21;
    static constexpr std::uint8_t kSetControlLineState = 0x22;

    enum class ControlStatus : std::uint8_t {
        ack,       // status stage completed
        stall,     // the device refused the request
        no_answer, // the device neither answered nor stalled: the host times out
    };
    struct ControlResult {
        ControlStatus status = ControlStatus::no_answer;
        std::vector<std::uint8_t> data; // IN data stage
        bool ok() const { return status == ControlStatus::ack; }
    };

    struct Received {
        std::uint8_t byte;
        sim::Nanos time;
    };
    struct InPacket {
        sim::Nanos time;     // when the host collected it
        std::uint32_t frame; // frame in which the device queued it
        std::uint16_t length;
        bool from_sof; // queued by the start-of-frame callback
    };
    struct OutPacket {
        sim::Nanos time;
        std::uint16_t length;
    };

    // Called with each IN packet as it reaches the host (a bridge forwards it).
    using InSink = std::function<void(int port, const std::uint8_t* data, std::size_t length,
                                      sim::Nanos time)>;

    UsbModel(HostCtl& kernel, sim::EventQueue& clock) : kernel_(kernel), clock_(clock) {}
    // A transfer still under way when the chip goes (a power cycle, a
    // restart) never completes.
    ~UsbModel() { clock_.forget(*this); }
    UsbModel(const UsbModel&) = delete;
    UsbModel& operator=(const UsbModel&) = delete;

    // ---- the bus ----
    // Plugs the cable in: once the firmware has started the core, the host
    // resets the bus and enumerates the device (at the current virtual time).
    void attach();
    // Pulls the cable: the configuration ends, frames stop.
    void detach();
    // A bus reset followed by a new enumeration.
    void reset();
    bool attached() const { return attached_; }
    bool started() const { return requests_.started(); }
    bool configured() const { return requests_.configured(); }
    std::uint8_t address() const { return address_; }
    std::uint32_t frame() const;
    std::uint64_t sof_interrupts() const { return sof_interrupts_; }
    // Seam calls a real core would reject (closed endpoint, oversized packet,
    // transmit on a busy endpoint, control data outside a request).
    unsigned misuse() const { return misuse_; }

    // ---- control transfers, as the host issues them ----
    ControlResult control(const UsbSetup& setup, const std::vector<std::uint8_t>& out = {});
    ControlResult get_descriptor(std::uint8_t type, std::uint8_t index, std::uint16_t length = 255,
                                 std::uint16_t language = 0);

    // Descriptors as read during the last enumeration.
    const std::vector<std::uint8_t>& device_descriptor() const { return device_desc_; }
    const std::vector<std::uint8_t>& qualifier_descriptor() const { return qualifier_desc_; }
    const std::vector<std::uint8_t>& configuration_descriptor() const { return config_desc_; }
    const std::map<std::uint8_t, std::vector<std::uint8_t>>& string_descriptors() const {
        return strings_;
    }
    // A string descriptor read at enumeration, decoded (characters below 256).
    std::string string_text(std::uint8_t index) const;

    // ---- the virtual COM ports (0: CDC A, 1: CDC B) ----
    ControlResult set_control_line_state(int port, bool dtr, bool rts);
    // A program opens the port: DTR and RTS raised.
    ControlResult open(int port) { return set_control_line_state(port, true, true); }
    // The program closes it: what it wrote and the device has not taken yet
    // goes with it, then DTR and RTS are dropped.
    ControlResult close(int port);
    ControlResult set_line_coding(int port, const std::array<std::uint8_t, 7>& coding);
    ControlResult get_line_coding(int port);

    // Queues bytes for the port's OUT endpoint; they go in packets of up to
    // 64 bytes, each once the device has armed the endpoint. Returns false
    // (nothing queued) while the device is not configured.
    bool send(int port, std::string_view bytes);
    std::size_t out_waiting(int port) const;
    // A host program that stops reading: IN packets wait on the endpoint.
    void set_reading(int port, bool reading);

    const std::vector<Received>& received(int port) const { return ports_[index(port)].received; }
    std::string received_text(int port) const;
    void clear_received(int port) { ports_[index(port)].received.clear(); }
    const std::vector<InPacket>& in_packets(int port) const {
        return ports_[index(port)].in_packets;
    }
    const std::vector<OutPacket>& out_packets(int port) const {
        return ports_[index(port)].out_packets;
    }
    void set_in_sink(InSink sink) { sink_ = std::move(sink); }
    // A long-running host (a bridge) keeps no record of the traffic either
    // way: its memory then stays the same however much passes.
    void set_recording(bool on) { recording_ = on; }
    // Entries in the traffic records of both ports (bytes and packets).
    std::size_t records() const;

  private:
    enum EventKind : std::uint8_t { ev_enumerate, ev_sof, ev_in, ev_out };
    enum class CallKind : std::uint8_t { setup, ep0_rx_ready, data_in, data_out, sof, deinit };
    struct Call {
        CallKind kind;
        std::uint8_t ep;
        std::uint16_t length;
        std::uint32_t frame;
        UsbSetup setup;
    };
    struct Endpoint {
        bool open = false;
        std::uint16_t max_packet = 0;
        UsbEpType type = UsbEpType::bulk;
        bool event_scheduled = false;
        // IN: the packet waiting for the host.
        bool busy = false;
        std::vector<std::uint8_t> packet;
        std::uint32_t frame = 0;
        bool from_sof = false;
        bool reading = true;
        // OUT: the armed buffer and the host's bytes waiting for it.
        std::uint8_t* buffer = nullptr;
        std::uint16_t armed_length = 0;
        bool armed = false;
        std::uint16_t rx_count = 0;
        std::deque<std::uint8_t> waiting;
    };
    struct Port {
        std::vector<Received> received;
        std::vector<InPacket> in_packets;
        std::vector<OutPacket> out_packets;
    };
    struct ControlState {
        bool active = false;
        UsbSetup request{};
        bool stalled = false;
        bool answered = false;
        std::vector<std::uint8_t> in;
        std::uint8_t* rx_buffer = nullptr;
        std::uint16_t rx_length = 0;
        bool rx_armed = false;
    };

    // UsbDevice
    void do_start(UsbClass& cls, UsbDescriptors& descriptors) override;
    void do_ep_open(std::uint8_t ep, std::uint16_t max_packet, UsbEpType type) override;
    void do_ep_close(std::uint8_t ep) override;
    void do_ep_transmit(std::uint8_t ep, const std::uint8_t* data, std::uint16_t length) override;
    void do_ep_prepare_rx(std::uint8_t ep, std::uint8_t* buffer, std::uint16_t length) override;
    std::uint16_t do_ep_rx_count(std::uint8_t ep) override { return out_[ep & 0x7F].rx_count; }
    void do_ctl_send_data(const std::uint8_t* data, std::uint16_t length) override;
    void do_ctl_prepare_rx(std::uint8_t* buffer, std::uint16_t length) override;
    void do_ctl_stall() override;
    void do_sof_enable(bool on) override;

    // UsbControlEndpoint: how the standard requests answer.
    void send(const std::uint8_t* data, std::uint16_t length) override;
    void stall() override;
    void set_address(std::uint8_t address) override { address_ = address; }
    UsbClass* cls() const { return requests_.usb_class(); }

    void on_event(std::uint64_t arg) override;
    void schedule(sim::Nanos when, EventKind kind, std::uint8_t ep);
    static void irq_entry(void* context);
    bool deliver(const Call& call);
    void dispatch(const Call& call);
    void bus_reset();
    void enumerate();
    void schedule_sof();
    void on_sof();
    void schedule_in(std::uint8_t num);
    void on_in(std::uint8_t num);
    void pump_out(std::uint8_t num);
    void on_out(std::uint8_t num);
    int port_of_in(std::uint8_t ep) const;
    int port_of_out(std::uint8_t ep) const;
    static std::size_t index(int port) { return port == 1 ? 1 : 0; }
    static sim::Nanos packet_time(std::size_t length);

    HostCtl& kernel_;
    sim::EventQueue& clock_;
    UsbRequests requests_{*this};
    bool attached_ = false;
    std::uint8_t address_ = 0;
    std::uint64_t generation_ = 0; // bumps at every reset and detach; older events are stale
    sim::Nanos reset_time_ = 0;
    bool sof_wanted_ = false;
    bool sof_scheduled_ = false;
    std::uint64_t sof_interrupts_ = 0;
    unsigned misuse_ = 0;
    bool dispatching_sof_ = false;

    std::deque<Call> calls_;
    std::uint64_t dispatched_ = 0;
    ControlState ctl_;
    Endpoint in_[kUsbEndpoints];
    Endpoint out_[kUsbEndpoints];
    Port ports_[kPorts];
    InSink sink_;
    bool recording_ = true;

    std::vector<std::uint8_t> device_desc_;
    std::vector<std::uint8_t> qualifier_desc_;
    std::vector<std::uint8_t> config_desc_;
    std::map<std::uint8_t, std::vector<std::uint8_t>> strings_;
};

} // namespace board::host
