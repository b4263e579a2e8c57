/*
 * Simulates a line-echoing device with serial timing. Bytes from a host enter through to_device,
 * cross the timed lane in_, collect in line_ until a CR or LF, and the reply travels over out_ to
 * the port's listener. One object owns the virtual world and the ports, which call back into it to
 * log and to count. The same clock drives the lanes, the tick and the return of the USB ports
 * after a power cycle.
 */
#include "qvsim/standin_instrument.hpp"

#include <string>
#include <vector>

#include "bridges/transcript.hpp"
#include "sim/models/eeprom.hpp"
#include "sim/wire.hpp"

namespace sim {

namespace {

using nlohmann::json;

// Counted from boot_: after a power cycle at 1000 ms serving() is false until 1050 ms, while the
// USB ports return only at 1200 ms.
constexpr Nanos kBootTime = 50 * kMillisecond;
constexpr Nanos kReenumerateTime = 200 * kMillisecond;

class StandIn;

// One host port of the device. Attachment is checked when bytes are sent, but open_ only when a
// byte lands on the host side, so a byte sent while the port was open is still lost if it lands
// after the close.
class EchoPort final : public HostPort {
  public:
    EchoPort(StandIn& owner, std::string name, PortKind kind, std::optional<unsigned> tcp,
             EventQueue& clock)
        : owner_(owner), name_(std::move(name)), kind_(kind), tcp_(tcp),
          // A USB port moves bytes far faster than a serial line; a
          // full-speed bus gives about a megabyte a second.
          timing_(kind == PortKind::usart ? LineTiming{} : LineTiming{10'000'000, 10}),
          in_(clock, timing_), out_(clock, timing_), device_(*this), host_(*this) {
        in_.connect(&device_);
        out_.connect(&host_);
    }

    std::string_view name() const override { return name_; }
    PortKind kind() const override { return kind_; }
    bool attached() const override { return attached_; }
    std::optional<unsigned> tcp_offset() const override { return tcp_; }

    void to_device(std::span<const std::uint8_t> bytes) override {
        if (!attached_) return;
        for (auto b : bytes) in_.send(b);
    }
    void host_opened() override;
    void host_closed() override;

    void device_send(std::string_view text) {
        if (!attached_) return;
        for (char c : text) out_.send(static_cast<std::uint8_t>(c));
    }
    // The flags change before the listener is called, so it already sees the port as detached. The
    // half-received line is dropped, or it would run into the first text after reattachment.
    void detach() {
        if (!attached_) return;
        attached_ = false;
        open_ = false;
        line_.clear();
        if (listener() != nullptr) listener()->device_detached();
    }
    // Does not touch open_, which detach cleared: a host has to open the port again before output
    // reaches it.
    void attach() {
        if (attached_) return;
        attached_ = true;
        if (listener() != nullptr) listener()->device_attached();
    }
    bool open() const { return open_; }

  private:
    struct DeviceSide final : ByteSink {
        explicit DeviceSide(EchoPort& p) : port(p) {}
        void on_byte(std::uint8_t b) override { port.device_byte(b); }
        EchoPort& port;
    };
    struct HostSide final : ByteSink {
        explicit HostSide(EchoPort& p) : port(p) {}
        void on_byte(std::uint8_t b) override {
            // Closed: a serial line with nobody listening, a USB port
            // without DTR. Either way the byte is gone.
            if (port.open_ && port.attached_ && port.listener() != nullptr)
                port.listener()->from_device({&b, 1});
        }
        EchoPort& port;
    };
    void device_byte(std::uint8_t b);

    StandIn& owner_;
    std::string name_;
    PortKind kind_;
    std::optional<unsigned> tcp_;
    // Must stay declared before in_ and out_: members are initialised in declaration order, and
    // both lanes are built from it.
    LineTiming timing_;
    Lane in_;
    Lane out_;
    // The lanes point to these sinks and the sinks refer back to the port, so a port must keep its
    // address; StandIn holds each one by unique_ptr.
    DeviceSide device_;
    HostSide host_;
    std::string line_;
    bool open_ = false;
    bool attached_ = true;
};

class StandIn final : public Instrument, private EventHandler {
  public:
    enum : std::uint64_t { kTick, kAttach };

    StandIn() {
        struct PortInfo {
            const char* name;
            PortKind kind;
            std::optional<unsigned> tcp;
        };
        const PortInfo ports[] = {
            {"cdc-a", PortKind::usb_cdc, 0}, {"cdc-b", PortKind::usb_cdc, 1},
            {"v24", PortKind::usart, 2},     {"pod", PortKind::usart, {}},
            {"chan-a", PortKind::usart, {}}, {"chan-b", PortKind::usart, {}},
            {"chan-c", PortKind::usart, {}}, {"chan-d", PortKind::usart, {}},
        };
        for (const PortInfo& p : ports)
            ports_.push_back(
                std::make_unique<EchoPort>(*this, p.name, p.kind, p.tcp, world_.clock()));
        world_.clock().schedule_in(kMillisecond, *this, kTick);
        log("power on");
    }
    ~StandIn() override { world_.clock().forget(*this); }

    InstrumentHelp help() const override {
        return {"hang up the USB ports and bring them back after a moment",
                "lines_echoed, ticks",
                "{\"port\": NAME, \"text\": T}: the device sends T on that port",
                {{"port", {"text"}}},
                "what the stand-in did, with virtual times"};
    }
    std::string model() const override { return "stand-in echo device"; }
    World& world() override { return world_; }
    std::vector<HostPort*> host_ports() override {
        std::vector<HostPort*> v;
        for (auto& p : ports_) v.push_back(p.get());
        return v;
    }
    bool serving() const override { return world_.now() >= boot_ + kBootTime; }
    std::vector<McuState> mcu_states() const override { return {{"stand-in", true, ""}}; }
    json instrument_status() const override { return {{"ticks", ticks_}}; }

    // Only the USB ports hang up. USART ports stay attached and keep a half-received line, and the
    // counters run on without a reset.
    void power_cycle(const json&) override {
        log("power cycle");
        boot_ = world_.now();
        for (auto& p : ports_)
            if (p->kind() == PortKind::usb_cdc) p->detach();
        world_.clock().schedule_in(kReenumerateTime, *this, kAttach);
    }
    json outputs(const json&) override { return {{"lines_echoed", lines_}, {"ticks", ticks_}}; }
    // Sends the text as it stands, with no line ending added. The answer gives its length, not
    // what reached a host.
    json inject(const json& r) override {
        const std::string port = require_string(r, "port");
        const std::string text = require_string(r, "text");
        for (auto& p : ports_) {
            if (p->name() != port) continue;
            p->device_send(text);
            return {{"queued", text.size()}};
        }
        throw ControlError("no port \"" + port + "\"");
    }
    std::string syslog(const json&) const override { return syslog_; }
    void shutdown() override { log("shutdown"); }

    void log(const std::string& s) {
        syslog_ += format_virtual_time(world_.now()) + " " + s + "\n";
    }
    void echoed() { ++lines_; }

  private:
    // The tick schedules its own successor. For the attach event, USART ports return early from
    // attach(), as they were never detached.
    void on_event(std::uint64_t arg) override {
        if (arg == kTick) {
            ++ticks_;
            world_.clock().schedule_in(kMillisecond, *this, kTick);
            return;
        }
        for (auto& p : ports_) p->attach();
        log("USB up");
    }

    // Declared before ports_ so that the clock used by the ports' lanes is built first and
    // destroyed last.
    World world_;
    std::vector<std::unique_ptr<EchoPort>> ports_;
    Nanos boot_ = 0;
    std::uint64_t ticks_ = 0;
    std::uint64_t lines_ = 0;
    std::string syslog_;
};

// Defined below StandIn because it needs the complete type. open_ is set before the greeting,
// since HostSide drops bytes while it is false.
void EchoPort::host_opened() {
    open_ = true;
    owner_.log(name_ + " opened");
    if (kind_ == PortKind::usb_cdc) device_send("stand-in " + name_ + " ready\r\n");
}

void EchoPort::host_closed() {
    open_ = false;
    owner_.log(name_ + " closed");
}

// On v24 the bytes CAN CR LF give one reply, "v24 echo: CAN": the CR sends it and empties line_,
// and the LF then finds nothing to answer.
void EchoPort::device_byte(std::uint8_t b) {
    if (b != '\r' && b != '\n') {
        line_ += static_cast<char>(b);
        return;
    }
    // A blank line also ends here, neither answered nor counted.
    if (line_.empty()) return; // the LF of a CR LF
    device_send(name_ + " echo: " + line_ + "\r\n");
    line_.clear();
    owner_.echoed();
}

} // namespace

std::unique_ptr<Instrument> make_standin_instrument(const InstrumentContext& context) {
    // It stands in for a controller, so the state directory looks like one's:
    // a blank EEPROM file, which the echo device never touches.
    context.stored_file("eeprom.bin", Eeprom::kSize);
    return std::make_unique<StandIn>();
}

} // namespace sim
