#include "qvsim/image_controls.hpp"

#include <algorithm>

#include <array>
#include <cmath>

#include "qvsim/state_dir.hpp"
#include "sim/models/png_image.hpp"

namespace sim {

using nlohmann::json;

PeerHostPort::PeerHostPort(World& world, Peer& peer, std::string name,
                           std::optional<unsigned> tcp_offset)
    : world_(world), peer_(peer), name_(std::move(name)), tcp_offset_(tcp_offset) {
    // The peer keeps a callback that holds this port's address, so the port must stay where it was
    // built. Bytes that come while the port is closed or has no listener are dropped.
    peer_.set_forward([this](std::uint8_t b) {
        if (open_ && listener() != nullptr) listener()->from_device({&b, 1});
    });
}

void PeerHostPort::to_device(std::span<const std::uint8_t> bytes) {
    peer_.send(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Rounds the lane's remaining busy time up to whole frames. With frames of 87 ns and 100 ns left,
// (100 + 86) / 87 gives 2: the frame under way and one behind it.
std::size_t PeerHostPort::to_device_waiting() const {
    Lane& lane = peer_.tx_lane();
    const Nanos left = lane.busy_until() - world_.now();
    const Nanos frame = lane.timing().frame_time();
    return static_cast<std::size_t>((left + frame - 1) / frame);
}

void PeerHostPort::drop_waiting() {
    // The line stops where a line of text ends, so the device never gets the
    // next program's first line glued to the rest of one it was being sent.
    Lane& lane = peer_.tx_lane();
    const auto queued = lane.queued();
    const auto end = std::find_if(queued.begin(), queued.end(),
                                  [](std::uint8_t b) { return b == '\r' || b == '\n'; });
    lane.withdraw(end == queued.end() ? queued.size()
                                      : static_cast<std::size_t>(end - queued.begin()) + 1);
}

namespace {

json optional_number(const std::optional<int>& v) { return v ? json(*v) : json(nullptr); }

} // namespace

// Both bounds are inclusive, and they are tested before the cast so that the value fits an int.
// The comparison with floor refuses fractions: 2.5 has floor 2 and fails, 3.0 passes and returns
// 3.
int whole_number(const json& r, const char* name, int low, int high) {
    const double v = require_number(r, name);
    if (v < low || v > high || v != std::floor(v))
        throw ControlError(std::string("\"") + name + "\" must be a whole number from " +
                           std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int>(v);
}

// k may be null, and is not read unless running is true as well. A halted kernel is reported as
// not running with its reason; one that runs has an empty reason.
McuState state_of(const std::string& name, bool running, const board::HostCtl* k) {
    if (!running || k == nullptr) return {name, false, "powered off"};
    return {name, !k->halted(), k->halted() ? k->halt_reason() : ""};
}

// The outputs are fetched once and the answer is built from that copy. A position or digipot
// without a value becomes JSON null, so a client can tell it from a real 0.
json module_outputs(BackendMachine& m) {
    const ModuleOutputs o = m.outputs();
    return {{"running", m.running()},
            {"led_drive", o.led_drive},
            {"led_position", optional_number(o.led_position)},
            {"led_dac", o.led_dac},
            {"ext_dac", o.ext_dac},
            {"ext_enable", o.ext_enable},
            {"ext_path", o.ext_path},
            {"led_on_line", o.led_on_line},
            {"digipot", o.digipot ? json(*o.digipot) : json(nullptr)},
            {"led_current_mA", o.led_current_mA},
            {"sink_voltage", o.sink_voltage},
            {"temperatures_C",
             {{"psu", o.temperatures_C.psu},
              {"sink", o.temperatures_C.sink},
              {"led", o.temperatures_C.led}}},
            {"fan_request", o.fan_request}};
}

std::optional<double> injected_celsius(const json& r) {
    if (require_member(r, "celsius").is_null()) return std::nullopt;
    const double celsius = require_number(r, "celsius");
    if (celsius < kInjectCelsiusLow || celsius > kInjectCelsiusHigh)
        throw ControlError("celsius must be from -150 to 1000 (or null)");
    return celsius;
}

json module_inject(BackendMachine& m, const json& r) {
    if (r.contains("trigger")) {
        const int line = whole_number(r, "trigger", 1, 2);
        const bool level = require_bool(r, "level");
        m.set_trigger(line, level);
        // The edge's handler runs at this virtual instant, before the answer.
        m.world().settle();
        return {{"trigger", line}, {"level", level}};
    }
    if (r.contains("analogue_in")) {
        const int v = whole_number(r, "analogue_in", 0, 4095);
        m.set_analogue_in(static_cast<std::uint16_t>(v));
        return {{"analogue_in", v}};
    }
    if (r.contains("temperature")) {
        const std::string which = require_string(r, "temperature");
        LedHead::Sensor s;
        if (which == "psu")
            s = LedHead::kPsu;
        else if (which == "sink")
            s = LedHead::kSink;
        else if (which == "led")
            s = LedHead::kLed;
        else
            throw ControlError("temperature must be psu, sink or led");
        const std::optional<double> celsius = injected_celsius(r);
        m.set_temperature(s, celsius);
        return {{"temperature", which}, {"celsius", celsius ? json(*celsius) : json(nullptr)}};
    }
    throw ControlError(std::string("a module's inject needs one of: ") + kModuleInjectForms);
}

std::vector<RequestForm> module_inject_forms() {
    return {{"trigger", {"level"}}, {"analogue_in"}, {"temperature", {"celsius"}}};
}

RequestForm module_addressed_form() { return {"module", {}, module_inject_forms()}; }

namespace {

// What the requests need to know of each pod: its keys, its glass, its lamps.
template <class Pod>
struct PodFacts;
template <>
struct PodFacts<Pod7kMachine> {
    static constexpr int kKeys = Pod7kMachine::kKeys;
    static constexpr int kWidth = DisplayPanel::kWidth, kHeight = DisplayPanel::kHeight;
    static constexpr const char* kKeyHelp =
        "K is the key number 0 to 41 or its name (the handler's without button_: White, "
        "Pre_LH1, OnOff, ...)";
    static constexpr const char* kIndicatorsHelp = "indicators";
    static bool is_key(int) { return true; }
    static std::array<bool, Pod7kMachine::kKeys> indicators(const Pod7kMachine& p) {
        return p.indicators();
    }
};
template <>
struct PodFacts<Pod5xMachine> {
    static constexpr int kKeys = Pod5xMachine::kKeyBits;
    static constexpr int kWidth = ParallelDisplay::kWidth, kHeight = ParallelDisplay::kHeight;
    static constexpr const char* kKeyHelp =
        "K is the key's bit 0 to 15 in the pod's key word (bits without a key are refused) or "
        "its name (the handler's without button_: Chan_A, A_Up, OnOff, Mode, ...)";
    static constexpr const char* kIndicatorsHelp =
        "indicators (pod5x has none: 16 false, one per bit of its key word)";
    // The key word has gaps, so a bit within range may still have no key. key_of asks this after
    // its range check.
    static bool is_key(int bit) { return Pod5xMachine::is_key(bit); }
    // The pod has no indicators: every key reads false.
    static std::array<bool, Pod5xMachine::kKeyBits> indicators(const Pod5xMachine&) { return {}; }
};

} // namespace

// The indicators are listed by key number, so entry n belongs to key n. The array keeps its full
// length for a pod without indicators, with false throughout.
template <class Pod>
json pod_outputs(const Pod& p) {
    json indicators = json::array();
    for (bool lit : PodFacts<Pod>::indicators(p)) indicators.push_back(lit);
    return {{"running", p.powered()},
            {"indicators", indicators},
            {"backlight", p.backlight_percent()},
            {"contrast", p.contrast_percent()}};
}

template <class Pod>
std::string pod_outputs_help() {
    return std::string("running, ") + PodFacts<Pod>::kIndicatorsHelp + ", backlight, contrast";
}

template <class Pod>
json pod_straps(Pod& p, const json& r) {
    const int v = whole_number(r, "pod_straps", 0, 15);
    p.set_straps(static_cast<std::uint8_t>(v));
    return {{"pod_straps", v}, {"applies", "at the next power cycle"}};
}

namespace {

// Accepts a name or a number and returns the number that press and release take. A negative result
// from key_by_name marks an unknown name. A number is held to 0 up to kKeys - 1, so with 42 keys
// 41 is the last accepted, and then is_key must agree.
template <class Pod>
int key_of(const json& r) {
    const json& k = require_member(r, "key");
    if (k.is_string()) {
        const int n = Pod::key_by_name(k.get<std::string>());
        if (n < 0)
            throw ControlError("no key is named \"" + k.get<std::string>() +
                               "\" (names are the handlers' without button_, e.g. OnOff)");
        return n;
    }
    const int n = whole_number(r, "key", 0, PodFacts<Pod>::kKeys - 1);
    if (!PodFacts<Pod>::is_key(n)) throw ControlError("bit " + std::to_string(n) + " has no key");
    return n;
}

} // namespace

// Each dot of the glass as a square of this many pixels in a written PNG.
constexpr int kPngScale = 4;

template <class Pod>
void add_pod_requests(ControlDispatcher& d, World& world, Pod& pod, std::filesystem::path state_dir,
                      std::function<void(Nanos)> hold) {
    using Facts = PodFacts<Pod>;
    d.add(
        "key",
        std::string("press a pod key: {\"cmd\": \"key\", \"key\": K, \"action\": \"tap\"|"
                    "\"press\"|\"release\", \"ms\": N}; ") +
            Facts::kKeyHelp +
            "; tap (the default) holds it N virtual ms (default 100, 1 to 60000) and answers "
            "after the release, running the instrument meanwhile (paced at the speed while a "
            "host port is open, so time never jumps then; other requests wait for the "
            "release); press and release answer at once",
        [&world, &pod, hold](const json& r) {
            const int key = key_of<Pod>(r);
            const std::string action = r.contains("action") ? require_string(r, "action") : "tap";
            if (action != "tap" && action != "press" && action != "release")
                throw ControlError("action must be tap, press or release");
            int ms = 100;
            if (r.contains("ms")) {
                if (action != "tap") throw ControlError("ms goes with tap only");
                ms = whole_number(r, "ms", 1, 60000);
            }
            if (action == "release") {
                pod.release(key);
            } else {
                pod.press(key);
                if (action == "tap") {
                    const Nanos held = static_cast<Nanos>(ms) * kMillisecond;
                    if (hold)
                        hold(held);
                    else
                        world.run_for(held);
                    pod.release(key);
                }
            }
            json out = {{"key", key}, {"action", action}, {"time_ns", world.now()}};
            if (action == "tap") out["ms"] = ms;
            return out;
        },
        std::vector<std::string>{"key", "action", "ms"});
    d.add(
        "display",
        "the pod's screen as the glass shows it: {\"width\": " + std::to_string(Facts::kWidth) +
            ", \"height\": " + std::to_string(Facts::kHeight) +
            ", \"rows\": "
            "[...]}, rows top to bottom, each a hex string of width/8 bytes, most significant bit "
            "leftmost, 1 = a dark pixel; with \"png\": NAME (a plain file name ending in .png) it "
            "also writes NAME into the state directory as a PNG, 4 pixels a dot, dark on light; "
            "it replaces only a PNG file and never writes through a link",
        [&pod, state_dir](const json& r) {
            std::optional<std::string> png;
            if (r.contains("png")) png = require_string(r, "png");
            json out = {
                {"width", Facts::kWidth}, {"height", Facts::kHeight}, {"rows", pod.glass_hex()}};
            if (png) {
                const PictureWrite w =
                    write_state_picture(state_dir, *png, encode_png(pod.glass(), kPngScale));
                if (!w.error.empty()) throw ControlError(w.error);
                out["png"] = w.path.string();
            }
            return out;
        },
        std::vector<std::string>{"png"});
}

template json pod_outputs<Pod7kMachine>(const Pod7kMachine&);
template std::string pod_outputs_help<Pod7kMachine>();
template std::string pod_outputs_help<Pod5xMachine>();
template json pod_straps<Pod7kMachine>(Pod7kMachine&, const json&);
template void add_pod_requests<Pod7kMachine>(ControlDispatcher&, World&, Pod7kMachine&,
                                             std::filesystem::path, std::function<void(Nanos)>);
template json pod_outputs<Pod5xMachine>(const Pod5xMachine&);
template json pod_straps<Pod5xMachine>(Pod5xMachine&, const json&);
template void add_pod_requests<Pod5xMachine>(ControlDispatcher&, World&, Pod5xMachine&,
                                             std::filesystem::path, std::function<void(Nanos)>);

} // namespace sim
