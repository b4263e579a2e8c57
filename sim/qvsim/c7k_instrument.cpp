/*
 * Runs a C7kMachine in a world of its own and offers it to host programs as two USB ports and six
 * serial ports, and to control requests as JSON. Host bytes pass through a port's to_device into
 * the USB model or a serial peer; bytes from the machine come back through callbacks to the port's
 * listener. The USB ports start detached: power_on begins a poll in virtual time, and on_event
 * attaches them once the USB model reports the device configured. Code that reads the kernel, the
 * pins or the image first makes sure the machine is powered, because the const queries may be
 * called at a time when it is off.
 */
#include "qvsim/c7k_instrument.hpp"

#include <array>
#include <string>

#include "board7k.hpp"
#include "sim/machines/c7k_machine.hpp"

namespace sim {

namespace {

using nlohmann::json;
namespace pins = controller7k::pins;

// A virtual COM port: opening raises DTR and RTS through the USB host model.
class UsbHostPort final : public HostPort {
  public:
    UsbHostPort(C7kMachine& m, int index, std::string name, unsigned tcp_offset)
        : m_(m), index_(index), name_(std::move(name)), tcp_offset_(tcp_offset) {}
    std::string_view name() const override { return name_; }
    PortKind kind() const override { return PortKind::usb_cdc; }
    std::optional<unsigned> tcp_offset() const override { return tcp_offset_; }
    // Bytes sent while the port is detached are dropped, not kept for a later attachment.
    void to_device(std::span<const std::uint8_t> bytes) override {
        if (attached())
            m_.usb().send(index_, std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                   bytes.size()));
    }
    // An open made while detached does not reach the USB model. set_attached clears open_ at the
    // change and tells the listener, which can then open the port afresh.
    void host_opened() override {
        open_ = true;
        if (attached()) m_.usb().open(index_);
    }
    void host_closed() override {
        open_ = false;
        if (attached()) m_.usb().close(index_);
    }
    bool attached() const override { return attached_; }
    // Both tests come before the USB model is asked: a detached port or a machine without power
    // reports nothing waiting.
    std::size_t to_device_waiting() const override {
        return attached_ && m_.powered() ? m_.usb().out_waiting(index_) : 0;
    }

    void from_device(const std::uint8_t* data, std::size_t n) {
        if (listener() != nullptr) listener()->from_device({data, n});
    }
    // A repeated call with the same state returns at once, so the listener hears of each change a
    // single time. The flags are updated before the listener is called; a listener that opens the
    // port from within device_attached thus finds it attached, and its open is not wiped
    // afterwards.
    void set_attached(bool on) {
        if (on == attached_) return;
        attached_ = on;
        open_ = false; // hosts holding the port were hung up
        if (listener() == nullptr) return;
        if (on)
            listener()->device_attached();
        else
            listener()->device_detached();
    }
    bool open() const { return open_; }

  private:
    C7kMachine& m_;
    int index_;
    std::string name_;
    unsigned tcp_offset_;
    bool attached_ = false;
    bool open_ = false;
};

// A serial line: bytes enter at the wire rate; what the controller sends
// while no program holds the port is lost, as on a real line.
class SerialHostPort final : public HostPort {
  public:
    SerialHostPort(C7kMachine& m, C7kSerial port, std::string name,
                   std::optional<unsigned> tcp_offset)
        : m_(m), port_(port), name_(std::move(name)), tcp_offset_(tcp_offset) {
        // The callback keeps this object's address, so the port must not move once built. The
        // instrument holds it by unique_ptr for that reason: a growing vector moves the pointers,
        // not the ports.
        m_.peer(port_).set_forward([this](std::uint8_t b) {
            if (open_ && listener() != nullptr) listener()->from_device({&b, 1});
        });
    }
    std::string_view name() const override { return name_; }
    PortKind kind() const override { return PortKind::usart; }
    std::optional<unsigned> tcp_offset() const override { return tcp_offset_; }
    // open_ is not consulted in this direction; it gates just the bytes that come from the
    // controller.
    void to_device(std::span<const std::uint8_t> bytes) override {
        m_.peer(port_).send(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    void host_opened() override { open_ = true; }
    void host_closed() override { open_ = false; }
    // Derives the count from time, not from a queue: the time until the lane falls idle, divided
    // by the time of one frame and rounded up. With frames of 1000 ns and 2500 ns left, (2500 +
    // 999) / 1000 gives 3, so a frame partly sent still counts as waiting.
    std::size_t to_device_waiting() const override {
        Lane& lane = m_.peer(port_).tx_lane();
        const Nanos left = lane.busy_until() - m_.world().now();
        const Nanos frame = lane.timing().frame_time();
        return static_cast<std::size_t>((left + frame - 1) / frame);
    }
    bool open() const { return open_; }

  private:
    C7kMachine& m_;
    C7kSerial port_;
    std::string name_;
    std::optional<unsigned> tcp_offset_;
    bool open_ = false;
};

// Each form of a request takes its own members; anything else is a mistake.
void only_members(const json& r, std::initializer_list<const char*> allowed) {
    // The entries of allowed must not be null, and the first must be the member that chose the
    // form, since the error text quotes it. A request with both "adc" and "supply_fault" is
    // refused here as a mixture.
    for (const auto& [member, value] : r.items()) {
        if (member == "cmd" || member == "id") continue;
        bool known = false;
        for (const char* a : allowed) known = known || member == a;
        if (!known)
            throw ControlError("inject: member \"" + member + "\" does not go with \"" +
                               *allowed.begin() + "\"");
    }
}

struct SupplyInfo {
    const char* name;
    board::Pin output; // low = on
    board::Pin fault;  // low = fault
};
// outputs and inject both walk this table, so a new row appears in both. The error text in inject
// lists the names by hand and has to be extended with it.
constexpr SupplyInfo kSupplies[] = {
    {"pod", pins::PodSupply, pins::PodFault},
    {"ttl", pins::TtlSupply, pins::TtlFault},
    {"usb_fs", pins::UsbFsSupply, pins::UsbFsFault},
};

class C7kInstrument final : public Instrument, private EventHandler {
  public:
    // machine_ takes a reference to world_ and so comes after it. The ports are made before
    // power_on, because the USB sink set there indexes usb_ports_.
    explicit C7kInstrument(const InstrumentContext& context)
        : machine_(world_, C7kOptions{context.stored_file(C7kMachine::kStoredFile,
                                                          C7kMachine::kStoredBytes),
                                      0x01}) {
        // The host's ports: TCP serves CDC A, CDC B and V24; the pod and
        // module links stand open for programs that play those peers.
        usb_ports_[0] = std::make_unique<UsbHostPort>(machine_, 0, "cdc-a", 0);
        usb_ports_[1] = std::make_unique<UsbHostPort>(machine_, 1, "cdc-b", 1);
        struct SerialInfo {
            C7kSerial port;
            const char* name;
            std::optional<unsigned> tcp;
        };
        // The empty braces are an absent TCP offset: such a link has a host port but is given no
        // TCP number. The order here is the order in which host_ports lists the serial ports.
        const SerialInfo serial[] = {
            {C7kSerial::v24, "v24", 2},        {C7kSerial::pod, "pod", {}},
            {C7kSerial::chan_a, "chan-a", {}}, {C7kSerial::chan_b, "chan-b", {}},
            {C7kSerial::chan_c, "chan-c", {}}, {C7kSerial::chan_d, "chan-d", {}}};
        for (const SerialInfo& s : serial)
            serial_ports_.push_back(
                std::make_unique<SerialHostPort>(machine_, s.port, s.name, s.tcp));
        power_on();
    }
    // The clock may still hold an event for this handler. It is told to forget it in the
    // destructor's body, which runs before the members, the world among them, are destroyed.
    ~C7kInstrument() override { machine_.world().clock().forget(*this); }

    std::string model() const override { return "qV-7160"; }
    World& world() override { return machine_.world(); }
    std::vector<HostPort*> host_ports() override {
        std::vector<HostPort*> ports{usb_ports_[0].get(), usb_ports_[1].get()};
        for (auto& p : serial_ports_) ports.push_back(p.get());
        return ports;
    }
    // Power alone is not enough: the image must also report its settings in use. The power test
    // stands first so that the image is not read on a machine that is off.
    bool serving() const override {
        return machine_.powered() &&
               const_cast<C7kMachine&>(machine_).image().kit.settings_in_use();
    }
    std::vector<McuState> mcu_states() const override {
        auto& m = const_cast<C7kMachine&>(machine_);
        if (!m.powered()) return {{"controller7k", false, "powered off"}};
        const board::HostCtl& k = m.kernel();
        return {{"controller7k", !k.halted(), k.halted() ? k.halt_reason() : ""}};
    }
    // kernel_time_ms is left out, not set to zero, while the power is off; a client must allow for
    // its absence.
    json instrument_status() const override {
        auto& m = const_cast<C7kMachine&>(machine_);
        json s = {{"usb_configured", m.powered() && m.usb().configured()}};
        if (m.powered()) s["kernel_time_ms"] = m.kernel().ctl_get_current_time();
        return s;
    }

    // The USB ports are detached first, so their listeners are told of the hang-up before the
    // machine goes off. power_on then starts a new watch, and the ports return only after
    // enumeration.
    void power_cycle(const json&) override {
        for (auto& p : usb_ports_) p->set_attached(false);
        machine_.power_off();
        power_on();
    }

    json outputs(const json&) const override {
        auto& m = const_cast<C7kMachine&>(machine_);
        if (!m.powered()) return {{"powered", false}};
        auto& g = m.gpio();
        json supplies = json::object();
        // Both pins are active low, hence the two negations: output low and fault high read as on
        // and without fault. The output is taken from the level the controller drives, the fault
        // from the level on its input pin.
        for (const SupplyInfo& s : kSupplies)
            supplies[s.name] = {{"on", !g.output_level(s.output)}, {"fault", !g.read(s.fault)}};
        json resets = json::array();
        for (const board::Pin& p : pins::ModuleReset)
            resets.push_back(g.output_level(p) ? "released" : "held");
        json positioners = json::array();
        // The index becomes a letter by adding it to 'A', so 2 is channel "C". "supplied" reads
        // one shared pin and is therefore equal for the four positioners.
        for (int i = 0; i < 4; ++i) {
            const auto& w = pins::Motor[i];
            positioners.push_back({{"channel", std::string(1, static_cast<char>('A' + i))},
                                   {"position", m.positioner(i).position()},
                                   {"driver_enabled", g.output_level(w.enable)},
                                   {"supplied", g.output_level(pins::MotorSupply)}});
        }
        json out = {{"powered", true},        {"fan", g.output_level(pins::FanOut)},
                    {"supplies", supplies},   {"ttl_output", g.output_level(pins::TtlOut)},
                    {"module_reset", resets}, {"positioners", positioners}};
        out["channels"] = channel_states();
        return out;
    }

    // The form is chosen by the first of three members found, in the order tested here;
    // only_members then refuses the members of another form. Values are checked before the machine
    // is changed, so a refused request leaves it as it was.
    json inject(const json& r) override {
        if (r.contains("supply_fault")) {
            only_members(r, {"supply_fault", "fault"});
            const std::string name = require_string(r, "supply_fault");
            const bool fault = require_bool(r, "fault");
            for (const SupplyInfo& s : kSupplies)
                if (name == s.name) {
                    machine_.set_supply_fault(s.fault, fault);
                    return {{"supply", name}, {"fault", fault}};
                }
            throw ControlError("unknown supply \"" + name + "\" (pod, ttl, usb_fs)");
        }
        if (r.contains("adc")) {
            only_members(r, {"adc", "value"});
            const double ch = require_number(r, "adc");
            const double value = require_number(r, "value");
            if (ch != 0 && ch != 1) throw ControlError("adc must be 0 or 1");
            // The range is tested before the conversion, since converting a double too large for
            // int is undefined. The last test refuses fractions: 12.5 becomes 12, which differs
            // from 12.5, while 4095.0 passes.
            if (value < 0 || value > 4095 || value != static_cast<int>(value))
                throw ControlError("value must be a whole number from 0 to 4095");
            // Unlike the other two forms, this one needs power. A bad channel or value is reported
            // first, even when the instrument is off.
            if (!machine_.powered()) throw ControlError("the instrument is powered off");
            machine_.adc().set_input(static_cast<std::size_t>(ch),
                                     static_cast<std::uint16_t>(value));
            return {{"adc", ch}, {"value", value}};
        }
        if (r.contains("coding_straps")) {
            only_members(r, {"coding_straps"});
            const double v = require_number(r, "coding_straps");
            if (v < 0 || v > 255 || v != static_cast<int>(v))
                throw ControlError("coding_straps must be a whole number from 0 to 255");
            machine_.set_coding_straps(static_cast<std::uint8_t>(v));
            return {{"coding_straps", v}, {"applies", "at the next power cycle"}};
        }
        throw ControlError(
            "inject needs one of: supply_fault (with fault), adc (with value), coding_straps");
    }

    std::string syslog(const json&) const override {
        return const_cast<C7kMachine&>(machine_).syslog_text();
    }

    // Marked pages, a page chosen for the next pass or being written, or the
    // usage or system page's hold-off still running.
    bool writes_pending() const override {
        auto& m = const_cast<C7kMachine&>(machine_);
        if (!m.powered()) return false;
        const controller7k::NvStore& nv = m.image().nv;
        return controller7k::NvStore::lowest_page(nv.spi_blocks_TX) != controller7k::kNoPage ||
               nv.SPI_Tx_block != controller7k::kNoPage || nv.Usage_write_holdoff_timer != 0 ||
               (nv.extended_commands_allowed != 0 && nv.Sys_write_holdoff_timer != 0);
    }

    void shutdown() override { machine_.power_off(); }

  private:
    // What the controller holds for each LED channel: on or off, the level
    // in percent and whether the LED in the light path is selected.
    json channel_states() const {
        const auto& chans = const_cast<C7kMachine&>(machine_).image().chans;
        json channels = json::object();
        for (int i = 0; i < 4; ++i) {
            const controller7k::LedRecord* led = chans.chan_led(i);
            channels[std::string(1, static_cast<char>('A' + i))] = {
                {"on", chans.is_on(i)},
                {"level", led != nullptr ? json(led->level) : json(nullptr)},
                {"selected",
                 led != nullptr && (led->led_flags & controller7k::led_flag::selected) != 0}};
        }
        return channels;
    }

    // Shared by the constructor and power_cycle, so recording, sink and watch are set up afresh at
    // each power-up, and in this order: the machine must be powered before its USB model is
    // configured.
    void power_on() {
        machine_.power_on();
        machine_.usb().set_recording(false);
        machine_.usb().set_in_sink(
            [this](int port, const std::uint8_t* data, std::size_t n, Nanos) {
                // The port number comes from the USB model and is checked against the two ports
                // held here; data for another number is dropped.
                if (port >= 0 && port < 2) usb_ports_[port]->from_device(data, n);
            });
        watch_usb();
    }
    // The ports count as attached once the host has enumerated the device.
    void watch_usb() { machine_.world().clock().schedule_in(kMillisecond, *this, ++generation_); }
    void on_event(std::uint64_t generation) override {
        // If look 5 is waiting when a power cycle schedules look 6, look 5 finds generation_ at 6
        // and ends, so two chains of polling cannot run side by side. A look that finds the power
        // off ends its chain too; the next power_on starts another.
        if (generation != generation_ || !machine_.powered()) return;
        if (!machine_.usb().configured()) {
            watch_usb();
            return;
        }
        // The chain stops here, as no further look is scheduled after attachment.
        for (auto& p : usb_ports_) p->set_attached(true);
    }

    // Members are destroyed in reverse order, so the ports, which refer to machine_, go before it,
    // and the machine goes before its world.
    World world_;
    C7kMachine machine_;
    std::array<std::unique_ptr<UsbHostPort>, 2> usb_ports_;
    std::vector<std::unique_ptr<SerialHostPort>> serial_ports_;
    std::uint64_t generation_ = 0;
};

} // namespace

std::unique_ptr<Instrument> make_c7k_instrument(const InstrumentContext& context) {
    return std::make_unique<C7kInstrument>(context);
}

} // namespace sim
