/*
 * Presents the virtual qV-7160 as an Instrument with host ports, status and JSON control requests,
 * and chooses the right instrument for a command line. Each link is either internal, with an image
 * at its far end, or external, with a host port on the controller's side instead. A null module()
 * or pod() means external, and the requests test for it before they act. One link table supplies
 * the names, letters and indexes used throughout. All images share one virtual world, and the USB
 * ports follow the controller's power: hung up before it goes, back after it returns.
 */
#include <array>
#include <string>

#include "board7k.hpp"
#include "qvsim/image_controls.hpp"
#include "qvsim/instruments.hpp"
#include "qvsim/link_control.hpp"
#include "qvsim/usb_host_ports.hpp"
#include "sim/machines/qv7160.hpp"

namespace sim {

namespace {

using nlohmann::json;
namespace pins = controller7k::pins;

// Both pins are active low, so controller_outputs() inverts them to report on and fault as true.
// The name is the member in the outputs and also the word that supply_fault accepts.
struct SupplyInfo {
    const char* name;
    board::Pin output; // low = on
    board::Pin fault;  // low = fault
};
constexpr SupplyInfo kSupplies[] = {
    {"pod", pins::PodSupply, pins::PodFault},
    {"ttl", pins::TtlSupply, pins::TtlFault},
    {"usb_fs", pins::UsbFsSupply, pins::UsbFsFault},
};

// The links of the instrument in the order of its port table, with the
// names qvsim gives them.
struct LinkInfo {
    // Also used as a number: it indexes the external flags, and for chan_a to chan_d it is passed
    // to module() as the module's index. The order of the enumerators therefore matters.
    Qv7160Link link;
    const char* port;
    const char* role; // the image's member in `outputs`
    // 0 marks the pod, which cannot be addressed as a module.
    char letter;
};
constexpr LinkInfo kLinks[] = {{Qv7160Link::pod, "pod", "pod", 0},
                               {Qv7160Link::chan_a, "chan-a", "module-a", 'A'},
                               {Qv7160Link::chan_b, "chan-b", "module-b", 'B'},
                               {Qv7160Link::chan_c, "chan-c", "module-c", 'C'},
                               {Qv7160Link::chan_d, "chan-d", "module-d", 'D'}};

// Works out for each link whether it gets an image. The bench makes all five external; with
// "pod,chan-b" those two are external and the other three keep their images.
Qv7160Options options_for(const InstrumentContext& context) {
    Qv7160Options o;
    o.controller =
        C7kOptions{context.stored_file(C7kMachine::kStoredFile, C7kMachine::kStoredBytes), 0x01};
    const bool bench = context.device == "controller7k";
    for (const LinkInfo& l : kLinks) {
        bool external = bench;
        // Compares text, as e is a std::string. A name that matches no entry has no effect here,
        // because the parser has already refused it.
        for (const std::string& e : context.external) external = external || e == l.port;
        o.external[static_cast<std::size_t>(l.link)] = external;
    }
    return o;
}

class Qv7160Instrument final : public Instrument {
  public:
    // The initialisers follow the member order: q_ needs world_, machine_ refers into q_, and
    // links_ calls usb_ when a cable is plugged or pulled. Power comes last in the body, so every
    // port is in place before the controller starts.
    explicit Qv7160Instrument(const InstrumentContext& context)
        : bench_(context.device == "controller7k"), state_dir_(context.state_dir),
          hold_(context.hold), q_(world_, options_for(context)), machine_(q_.controller()),
          usb_(world_, machine_),
          links_(machine_, link_names(), [this](bool plugged) { usb_.cable(plugged); }) {
        // The host's ports: TCP serves CDC A, CDC B and V24; an external
        // link stands open for a program that plays that peer.
        serial_ports_.push_back(
            std::make_unique<PeerHostPort>(world_, machine_.peer(C7kSerial::v24), "v24", 2));
        // Ports are added in table order after v24. The empty last argument means that the link
        // has no place among the --tcp ports.
        for (const LinkInfo& l : kLinks)
            if (q_.external(l.link))
                serial_ports_.push_back(std::make_unique<PeerHostPort>(
                    world_, machine_.peer(Qv7160::controller_port(l.link)), l.port, std::nullopt));
        power_on();
    }

    void add_control_requests(ControlDispatcher& d) override {
        if (q_.pod() != nullptr) add_pod_requests(d, world_, *q_.pod(), state_dir_, hold_);
        links_.add_request(d);
    }

    InstrumentHelp help() const override {
        const bool pod = q_.pod() != nullptr;
        bool modules = false;
        // True as soon as one module is internal. With all four external, the help leaves the
        // module passages out.
        for (int i = 0; i < Qv7160::kModules; ++i) modules = modules || q_.module(i) != nullptr;
        InstrumentHelp h;
        h.power_cycle = std::string("restart every image, keeping the EEPROM, injected inputs") +
                        (pod ? ", carriages, the pod's keys and straps" : " and carriages") +
                        "; answers once the images run again";
        h.outputs =
            std::string("one member per image by its role: controller (fan, supplies, "
                        "TTL output, module resets, positioners, channels)") +
            (modules ? std::string(", module-a .. module-d (") + kModuleOutputsHelp + ")" : "") +
            (pod ? ", pod (" + pod_outputs_help<Pod7kMachine>() + ")" : "") +
            "; an image left external has no member";
        h.inject =
            std::string("act on the instrument's inputs. Controller: {\"supply_fault\": "
                        "\"pod\"|\"ttl\"|\"usb_fs\", \"fault\": B}, {\"adc\": 0|1, "
                        "\"value\": 0..4095}, {\"coding_straps\": 0..255} (next power "
                        "cycle)") +
            (modules ? std::string(". Module, with \"module\": \"A\"..\"D\": ") + kModuleInjectHelp
                     : "") +
            (pod ? std::string(". Pod: ") + kPodInjectHelp : "");
        // Module first, then pod, then controller, the order in which inject() tests the keys.
        if (modules) h.inject_forms.push_back(module_addressed_form());
        if (pod) h.inject_forms.push_back(kPodStrapsForm);
        h.inject_forms.insert(h.inject_forms.end(),
                              {{"supply_fault", {"fault"}}, {"adc", {"value"}}, {"coding_straps"}});
        h.syslog = "the controller's syslog ring as text";
        return h;
    }

    std::string model() const override { return bench_ ? "controller7k" : "qV-7160"; }
    World& world() override { return world_; }
    std::vector<HostPort*> host_ports() override {
        // The two USB ports come first, then v24 and the external links. serial_ports_ does not
        // change after the constructor, and each port is a separate heap object, so the pointers
        // stay good for the instrument's life.
        std::vector<HostPort*> ports{usb_.port(0), usb_.port(1)};
        for (auto& p : serial_ports_) ports.push_back(p.get());
        return ports;
    }
    // The controller serves lines and every module has finished its start.
    bool serving() const override {
        const Qv7160& q = q_;
        // Power is tested first, so the image is asked for its settings only while the controller
        // runs.
        if (!machine_.powered() || !q.controller().image().kit.settings_in_use()) return false;
        // An external module is null and is skipped, so a program that has not yet connected does
        // not hold up 'ready'. A module held in reset does: it counts as not serving until it runs
        // and its ticker has started.
        for (int i = 0; i < Qv7160::kModules; ++i)
            if (const BackendMachine* m = q.module(i))
                if (!m->running() || m->image().ticker.Started == 0) return false;
        return true;
    }
    std::vector<McuState> mcu_states() const override {
        std::vector<McuState> out{state_of("controller7k", machine_.powered(),
                                           machine_.powered() ? &machine_.kernel() : nullptr)};
        for (int i = 0; i < Qv7160::kModules; ++i)
            if (const BackendMachine* m = q_.module(i)) {
                // A module without power to run has no kernel to ask, so it gets a fixed text in
                // place of state_of().
                if (m->running())
                    out.push_back(state_of(m->name(), true, &m->kernel()));
                else
                    out.push_back({m->name(), false, "held in reset"});
            }
        if (const Pod7kMachine* p = q_.pod())
            out.push_back(state_of("pod7k", p->powered(), p->powered() ? &p->kernel() : nullptr));
        return out;
    }
    // Lists just the images that run at this moment, so the length can differ from call to call;
    // the name tells which kernel is which.
    std::vector<std::pair<std::string, const board::HostCtl*>> kernels() const override {
        const Qv7160& q = q_;
        std::vector<std::pair<std::string, const board::HostCtl*>> out;
        if (machine_.powered()) out.emplace_back("controller7k", &q.controller().kernel());
        for (int i = 0; i < Qv7160::kModules; ++i)
            if (const BackendMachine* m = q.module(i); m != nullptr && m->running())
                out.emplace_back(m->name(), &m->kernel());
        if (const Pod7kMachine* p = q.pod(); p != nullptr && p->powered())
            out.emplace_back("pod7k", &p->kernel());
        return out;
    }
    json instrument_status() const override {
        json s = controller_status(machine_);
        s["links"] = links_.status();
        return s;
    }

    // The host ports hang up while the controller still has power, and power_on() brings them back
    // once it runs again.
    void power_cycle(const json&) override {
        usb_.hang_up();
        q_.power_off();
        power_on();
    }

    json outputs(const json&) override {
        json out = {{"controller", controller_outputs()}};
        for (const LinkInfo& l : kLinks) {
            // The pod's enumerator is no module index, so it must not reach module(); the pod is
            // added below.
            if (l.link == Qv7160Link::pod) continue;
            if (BackendMachine* m = q_.module(static_cast<int>(l.link)))
                out[l.role] = module_outputs(*m);
        }
        if (const Pod7kMachine* p = q_.pod()) out["pod"] = pod_outputs(*p);
        return out;
    }

    json inject(const json& r) override {
        // Tested first because a module's request carries further keys, which the pod and
        // controller branches must not take for their own.
        if (r.contains("module")) {
            const std::string letter = require_string(r, "module");
            BackendMachine* m = nullptr;
            // The whole string is compared with one letter, so "AB" and "" match nothing. An
            // external module throws inside the loop, so a null m after it can only mean an
            // unknown letter.
            for (const LinkInfo& l : kLinks)
                if (l.letter != 0 && letter == std::string(1, l.letter)) {
                    m = q_.module(static_cast<int>(l.link));
                    if (m == nullptr)
                        throw ControlError("module " + letter + " is external on this instrument");
                }
            if (m == nullptr) throw ControlError("module must be \"A\", \"B\", \"C\" or \"D\"");
            json done = module_inject(*m, r);
            // Adds the address to the module's own answer, so the caller sees which of the four
            // was changed.
            done["module"] = letter;
            return done;
        }
        if (r.contains("pod_straps")) {
            if (q_.pod() == nullptr) throw ControlError("this instrument has no pod image");
            return pod_straps(*q_.pod(), r);
        }
        return controller_inject(r);
    }

  private:
    json controller_outputs() const {
        // A read-only view: machine_ is a reference and would stay writable in this const method.
        const C7kMachine& m = machine_;
        if (!m.powered()) return {{"powered", false}};
        const board::host::GpioModel& g = m.gpio();
        json supplies = json::object();
        // Low means on and low means fault, so both levels are inverted: an output at 0 gives
        // "on": true.
        for (const SupplyInfo& s : kSupplies)
            supplies[s.name] = {{"on", !g.output_level(s.output)}, {"fault", !g.level(s.fault)}};
        json resets = json::array();
        // A high level releases a module from reset. The array follows the order of
        // pins::ModuleReset.
        for (const board::Pin& p : pins::ModuleReset)
            resets.push_back(g.output_level(p) ? "released" : "held");
        json positioners = json::array();
        // Index 0 is channel A and 3 is channel D. The enable pin is the positioner's own, while
        // the supply pin is shared, so "supplied" has the same value in all four entries.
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

    json controller_inject(const json& r) {
        if (r.contains("supply_fault")) {
            const std::string name = require_string(r, "supply_fault");
            // Read before the name is looked up, so a request without a proper fault value is
            // refused whatever supply it names.
            const bool fault = require_bool(r, "fault");
            for (const SupplyInfo& s : kSupplies)
                if (name == s.name) {
                    machine_.set_supply_fault(s.fault, fault);
                    return {{"supply", name}, {"fault", fault}};
                }
            throw ControlError("unknown supply \"" + name + "\" (pod, ttl, usb_fs)");
        }
        if (r.contains("adc")) {
            const double ch = require_number(r, "adc");
            const double value = require_number(r, "value");
            if (ch != 0 && ch != 1) throw ControlError("adc must be 0 or 1");
            // The range is tested first, which keeps the cast to int within its limits. 12.5
            // becomes 12, differs from the value and is refused. 4095 is the largest 12-bit
            // number.
            if (value < 0 || value > 4095 || value != static_cast<int>(value))
                throw ControlError("value must be a whole number from 0 to 4095");
            // Of the controller's inputs only this one needs power; the supply faults and the
            // straps can be set with the instrument off.
            if (!machine_.powered()) throw ControlError("the instrument is powered off");
            machine_.adc().set_input(static_cast<std::size_t>(ch),
                                     static_cast<std::uint16_t>(value));
            return {{"adc", ch}, {"value", value}};
        }
        if (r.contains("coding_straps")) {
            const double v = require_number(r, "coding_straps");
            // Eight straps as one number, hence 0 to 255; a fraction is refused in the same way as
            // for adc.
            if (v < 0 || v > 255 || v != static_cast<int>(v))
                throw ControlError("coding_straps must be a whole number from 0 to 255");
            machine_.set_coding_straps(static_cast<std::uint8_t>(v));
            return {{"coding_straps", v}, {"applies", "at the next power cycle"}};
        }
        // Reached when no known key is present. The text offers only what this instrument can
        // take: pod_straps needs a pod image, and the bench has no modules.
        throw ControlError(std::string("inject needs one of: supply_fault (with fault), adc (with "
                                       "value), coding_straps") +
                           (q_.pod() != nullptr ? ", pod_straps" : "") +
                           (bench_ ? "" : "; or module (A..D) with a module's: ") +
                           (bench_ ? "" : kModuleInjectForms));
    }

  public:
    std::string syslog(const json&) const override { return machine_.syslog_text(); }

    bool writes_pending() const override { return machine_.writes_pending(); }

    void shutdown() override { q_.power_off(); }

  private:
    // What the controller holds for each LED channel: on or off, the level
    // in percent and whether the LED in the light path is selected.
    json channel_states() const {
        // Reads the running image, so it must be called with the controller powered;
        // controller_outputs() returns before this point if it is not.
        const auto& chans = machine_.image().chans;
        json channels = json::object();
        for (int i = 0; i < 4; ++i) {
            const controller7k::LedRecord* led = chans.chan_led(i);
            // A channel without an LED record reports a null level and selected false. The pointer
            // is tested before the flags are read.
            channels[std::string(1, static_cast<char>('A' + i))] = {
                {"on", chans.is_on(i)},
                {"level", led != nullptr ? json(led->level) : json(nullptr)},
                {"selected",
                 led != nullptr && (led->led_flags & controller7k::led_flag::selected) != 0}};
        }
        return channels;
    }

    // Static because it runs in the initialiser list. It names v24 and all five links, internal or
    // external, so the link request can address each of them.
    static std::vector<LinkName<C7kSerial>> link_names() {
        std::vector<LinkName<C7kSerial>> names{{"v24", C7kSerial::v24}};
        for (const LinkInfo& l : kLinks) names.push_back({l.port, Qv7160::controller_port(l.link)});
        return names;
    }

    // Shared by the constructor and power_cycle() so that both keep the order: images first, then
    // the USB ports.
    void power_on() {
        q_.power_on();
        usb_.powered_on();
    }

    bool bench_;
    std::filesystem::path state_dir_;
    std::function<void(Nanos)> hold_;
    // Everything below lives in this world and is destroyed before it. The order of the members is
    // also the order of construction, so world_, q_, machine_ and the ports must stay in this
    // sequence.
    World world_;
    Qv7160 q_;
    C7kMachine& machine_;
    UsbHostPorts<C7kMachine> usb_;
    LinkControl<C7kMachine, C7kSerial> links_;
    std::vector<std::unique_ptr<PeerHostPort>> serial_ports_;
};

} // namespace

std::unique_ptr<Instrument> make_qv7160_instrument(const InstrumentContext& context) {
    return std::make_unique<Qv7160Instrument>(context);
}

// The device is tested before the model because the model keeps its default, "qV-7160", when only
// --device is given. That is also why controller5x needs its own test: its model does not start
// with "qV-5". The prefix covers qV-530, qV-520 and qV-530-Ivory. The controller7k bench and the
// whole qV-7160 share the last line, and the class tells them apart by the device.
std::unique_ptr<Instrument> make_instrument(const InstrumentContext& context) {
    if (context.device == "backend") return make_backend_bench(context);
    if (context.device == "pod7k") return make_pod7k_bench(context);
    if (context.device == "pod5x") return make_pod5x_bench(context);
    if (context.device == "controller5x" || context.model.starts_with("qV-5"))
        return make_qv530_instrument(context);
    return make_qv7160_instrument(context);
}

} // namespace sim
