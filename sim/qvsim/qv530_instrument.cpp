// The three-channel instruments (qV-530, qV-520, qV-530-Ivory) and the
// controller5x bench (every link a port).
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "qvsim/image_controls.hpp"
#include "qvsim/instruments.hpp"
#include "qvsim/link_control.hpp"
#include "qvsim/usb_host_ports.hpp"
#include "sim/machines/qv530.hpp"

namespace sim {

namespace {

using nlohmann::json;

// The models and the letter the factory programs into a new EEPROM. A new
// qV-530 starts from an untouched blank one: the controller takes a blank
// model byte for its own letter C and stores that itself.
struct ModelLetter {
    const char* model;
    // 0 means that no letter is programmed: program_model_letter() then returns at once.
    char letter;
};
constexpr ModelLetter kModelLetters[] = {{"qV-530", 0}, {"qV-520", 'B'}, {"qV-530-Ivory", 'W'}};
// Where the controller keeps the model letter in its EEPROM.
constexpr std::size_t kModelByte = 112;

// A name outside the table gives 0 as well, the same answer as for a model whose EEPROM stays
// blank.
char letter_of(const std::string& model) {
    for (const ModelLetter& m : kModelLetters)
        if (model == m.model) return m.letter;
    return 0;
}

// Runs controller5x, with or without its pod image, in one virtual world and presents it as an
// Instrument. q_.pod() is null when the pod is external; that one test decides whether a pod host
// port exists and whether help, status, outputs and inject mention a pod.
class Qv530Instrument final : public Instrument {
  public:
    // The initialisers depend on each other in member order: model_ reads bench_, machine_ refers
    // into q_, and the ports need world_ and machine_. new_eeprom_ looks for the file before q_ is
    // given it, so it tells whether an earlier run left one.
    explicit Qv530Instrument(const InstrumentContext& context)
        : bench_(context.device == "controller5x"), model_(bench_ ? "controller5x" : context.model),
          state_dir_(context.state_dir), hold_(context.hold),
          new_eeprom_(!std::filesystem::exists(context.state_dir / C5xMachine::kStoredFile)),
          q_(world_, options_for(context)), machine_(q_.controller()), usb_(world_, machine_),
          v24_(world_, machine_.peer(C5xSerial::v24), "v24", 2),
          links_(machine_, {{"v24", C5xSerial::v24}, {"pod", C5xSerial::pod}},
                 [this](bool plugged) { usb_.cable(plugged); }) {
        // With no pod image the controller's end of the link is offered to a host program. The
        // last argument is the offset from the --tcp port: v24 has 2, while this port has none and
        // is not served on TCP.
        if (q_.pod() == nullptr)
            pod_port_.emplace(world_, machine_.peer(C5xSerial::pod), "pod", std::nullopt);
        // Set before the first power_on(), so no restart is missed. A restart of the controller
        // hangs the USB ports up and brings them back with the same two calls that power_cycle()
        // uses.
        q_.on_controller_restart([this](bool done) {
            if (done)
                usb_.powered_on();
            else
                usb_.hang_up();
        });
        q_.power_on();
        usb_.powered_on();
        // An existing file keeps its letter, and a bench starts blank. This may run virtual time
        // on and may throw, in which case no instrument is made.
        if (new_eeprom_ && !bench_) program_model_letter(letter_of(context.model));
    }

    void add_control_requests(ControlDispatcher& d) override {
        // With the pod external there is no image for these requests to act on, so they are left
        // out; the link request is there either way.
        if (q_.pod() != nullptr) add_pod_requests(d, world_, *q_.pod(), state_dir_, hold_);
        links_.add_request(d);
    }

    // Describes this instrument as built, so the pod passages depend on the pod image. The keys
    // and ranges repeat by hand what inject() and its helpers accept and must change with them.
    InstrumentHelp help() const override {
        const bool pod = q_.pod() != nullptr;
        InstrumentHelp h;
        h.power_cycle =
            std::string("restart every image, keeping the EEPROM") +
            (pod ? ", injected inputs, the pod's keys and straps" : " and injected inputs") +
            "; answers once the images run again";
        h.outputs = std::string("one member per image by its role: controller (powered, "
                                "channels A..C (enabled, dac, pwm in percent, digipot or null, "
                                "led_current_mA), fan, bootloader (true once handed to the "
                                "system bootloader, silent until a power cycle))") +
                    (pod ? ", pod (" + pod_outputs_help<Pod5xMachine>() + ")" : "") +
                    "; an image left external has no member";
        h.inject = std::string(
                       "act on the instrument's inputs. Controller: {\"coding_straps\": 0..7} (the "
                       "straps PE12..PE14 as read; 0, the default, is hardware coding 1, a "
                       "standard unit; next power cycle), {\"trigger\": 1, \"level\": B} (the "
                       "trigger input PF0: high switches the selected channels with a level "
                       "above 0.1 on, low switches the selected channels off; an edge only when "
                       "the level changes), {\"temperature\": \"sink\"|\"head\", \"channel\": "
                       "\"A\"..\"C\", \"celsius\": -150..1000 (from about 97 a head reads as "
                       "shorted) or null for ambient 25 degC}") +
                   (pod ? std::string(". Pod: ") + kPodInjectHelp : "");
        if (pod) h.inject_forms.push_back(kPodStrapsForm);
        // Each form is a leading key with the keys that must come with it: temperature needs
        // channel and celsius, trigger needs level, coding_straps stands alone.
        h.inject_forms.insert(
            h.inject_forms.end(),
            {{"coding_straps"}, {"temperature", {"channel", "celsius"}}, {"trigger", {"level"}}});
        h.syslog = "the controller's syslog ring as text";
        return h;
    }

    std::string model() const override { return model_; }
    World& world() override { return world_; }
    std::vector<HostPort*> host_ports() override {
        // The pointers lead to members, so they hold as long as the instrument does. pod_port_ is
        // filled in the constructor or not at all, which keeps the list the same on every call.
        std::vector<HostPort*> ports{usb_.port(0), usb_.port(1), &v24_};
        if (pod_port_) ports.push_back(&*pod_port_);
        return ports;
    }
    bool serving() const override { return machine_.serving(); }
    std::vector<McuState> mcu_states() const override {
        // machine_ is a reference and stays writable even in a const method; this alias makes the
        // access read-only.
        const C5xMachine& m = machine_;
        std::vector<McuState> out{
            state_of("controller5x", m.powered(), m.powered() ? &m.kernel() : nullptr)};
        if (const Pod5xMachine* p = q_.pod())
            out.push_back(state_of("pod5x", p->powered(), p->powered() ? &p->kernel() : nullptr));
        return out;
    }
    json instrument_status() const override {
        json s = controller_status(machine_);
        s["links"] = links_.status();
        return s;
    }

    // The USB ports hang up before the power goes and return after the images have been started.
    // The model letter is not sent again, because the EEPROM keeps it.
    void power_cycle(const json&) override {
        usb_.hang_up();
        q_.power_off();
        q_.power_on();
        usb_.powered_on();
    }

    json outputs(const json&) override {
        json out = {{"controller", controller_outputs()}};
        if (const Pod5xMachine* p = q_.pod()) out["pod"] = pod_outputs(*p);
        return out;
    }

    // The first key found, in the order tested here, picks the action. Each branch checks the
    // fields it needs and throws ControlError for a bad one.
    json inject(const json& r) override {
        if (r.contains("pod_straps")) {
            if (q_.pod() == nullptr) throw ControlError("this instrument has no pod image");
            return pod_straps(*q_.pod(), r);
        }
        if (r.contains("coding_straps")) {
            // Three straps read as one number, hence 0 to 7. The range is checked first, so the
            // cast to eight bits loses nothing.
            const int v = whole_number(r, "coding_straps", 0, 7);
            machine_.set_coding_straps(static_cast<std::uint8_t>(v));
            return {{"coding_straps", v}, {"applies", "at the next power cycle"}};
        }
        if (r.contains("temperature")) return temperature_inject(r);
        if (r.contains("trigger")) return trigger_inject(r);
        throw ControlError(std::string("inject needs one of: coding_straps (0..7), trigger (1, "
                                       "with level: true|false), temperature "
                                       "(sink|head, with channel A..C and celsius: a number, or "
                                       "null for ambient)") +
                           (q_.pod() != nullptr ? ", pod_straps (0..15)" : ""));
    }

    std::string syslog(const json&) const override { return machine_.syslog_text(); }
    bool writes_pending() const override { return machine_.writes_pending(); }
    void shutdown() override { q_.power_off(); }

  private:
    // Static because it runs in the constructor's initialiser list, before q_ and the members
    // after it exist.
    static Qv530Options options_for(const InstrumentContext& context) {
        Qv530Options o;
        o.controller.eeprom_file =
            context.stored_file(C5xMachine::kStoredFile, C5xMachine::kStoredBytes);
        // The bench exposes every link, so its pod is external without being named. Otherwise one
        // "pod" in the list is enough.
        o.external_pod = context.device == "controller5x";
        for (const std::string& e : context.external) o.external_pod = o.external_pod || e == "pod";
        return o;
    }

    // A new unit gets its model letter the way the factory gives it: the
    // controller's own factory command, once it serves lines, and the
    // letter written through before the instrument counts as ready.
    void program_model_letter(char letter) {
        if (letter == 0) return;
        // The command needs a controller that already reads lines. The limit is five seconds of
        // virtual time, so a slow host does not use it up.
        if (!world_.run_until([this] { return machine_.serving(); }, world_.now() + 5 * kSecond))
            throw std::runtime_error("the controller did not start serving lines");
        // Nine bytes: "XMODEL=" is seven, then the letter and the carriage return. There is no
        // terminating zero, so the length must be passed along with the array.
        const char line[] = {'X', 'M', 'O', 'D', 'E', 'L', '=', letter, '\r'};
        machine_.peer(C5xSerial::v24).send(std::string_view(line, sizeof line));
        const bool stored = world_.run_until(
            [this, letter] {
                // Both halves are needed: the letter can stand in the EEPROM's contents while its
                // write is still pending, and a stop at that point could lose it.
                return machine_.eeprom().contents()[kModelByte] == letter &&
                       !machine_.writes_pending();
            },
            world_.now() + 5 * kSecond);
        if (!stored)
            throw std::runtime_error(std::string("the controller did not store the model letter ") +
                                     letter + " in the new eeprom.bin");
        // Drops what the controller has sent on v24 so far, so that the reply to this command is
        // not left for the first program that opens the port.
        machine_.peer(C5xSerial::v24).take_text();
    }

    json controller_outputs() const {
        const C5xMachine& m = machine_;
        // A controller without power answers with this one member, and nothing below is asked of
        // it.
        if (!m.powered()) return {{"powered", false}};
        json channels = json::object();
        for (int ch = 0; ch < C5xMachine::kChannels; ++ch) {
            const C5xMachine::ChannelOutputs c = m.channel(ch);
            // Channel 0 becomes "A" and 2 becomes "C". A channel without a digipot value reports
            // null, so the member is there in either case.
            channels[std::string(1, static_cast<char>('A' + ch))] = {
                {"enabled", c.enabled},
                {"dac", c.dac},
                {"pwm", c.pwm},
                {"digipot", c.digipot ? json(*c.digipot) : json(nullptr)},
                {"led_current_mA", m.led_current_mA(ch)}};
        }
        return {{"powered", true},
                {"channels", channels},
                {"fan", m.fan()},
                {"bootloader", m.in_bootloader()}};
    }

    // The one trigger input, numbered 1 as a module's first line is.
    json trigger_inject(const json& r) {
        if (require_number(r, "trigger") != 1)
            throw ControlError("trigger must be 1: controller5x has one trigger input");
        const int line = 1;
        // Read before the input is touched, so a request without a proper level changes nothing.
        const bool level = require_bool(r, "level");
        machine_.set_trigger_input(level);
        // The edge's handler runs at this virtual instant, before the answer.
        world_.settle();
        return {{"trigger", line}, {"level", level}};
    }

    json temperature_inject(const json& r) {
        const std::string which = require_string(r, "temperature");
        if (which != "sink" && which != "head")
            throw ControlError("temperature must be sink or head");
        const std::string channel = require_string(r, "channel");
        // The length is tested first, so channel[0] is read only from a one-character string; ""
        // and "AB" are refused. 'A' to 'C' then give the indexes 0 to 2.
        if (channel.size() != 1 || channel[0] < 'A' || channel[0] > 'C')
            throw ControlError("channel must be \"A\", \"B\" or \"C\"");
        const int ch = channel[0] - 'A';
        const auto sensor = which == "sink" ? C5xMachine::Sensor::sink : C5xMachine::Sensor::head;
        // A JSON null comes back as an empty optional, which puts the sensor back to ambient.
        const std::optional<double> celsius = injected_celsius(r);
        machine_.set_temperature(ch, sensor, celsius);
        return {{"temperature", which},
                {"channel", channel},
                {"celsius", celsius ? json(*celsius) : json(nullptr)}};
    }

    bool bench_;
    std::string model_;
    std::filesystem::path state_dir_;
    std::function<void(Nanos)> hold_;
    bool new_eeprom_;
    // Members are built in this order and destroyed in reverse, so the ports and links go before
    // the machine they refer to, and the machine before its world. Moving one of them breaks that.
    World world_;
    Qv530 q_;
    // Refers into q_ and stays in use across power cycles, since those switch q_ off and on
    // without replacing it.
    C5xMachine& machine_;
    UsbHostPorts<C5xMachine> usb_;
    PeerHostPort v24_;
    LinkControl<C5xMachine, C5xSerial> links_;
    std::optional<PeerHostPort> pod_port_;
};

} // namespace

std::unique_ptr<Instrument> make_qv530_instrument(const InstrumentContext& context) {
    return std::make_unique<Qv530Instrument>(context);
}

} // namespace sim
