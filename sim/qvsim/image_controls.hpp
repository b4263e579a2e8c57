// The control requests and outputs of the images that a whole instrument and
// a bench share: a module's outputs and inputs, a pod's outputs, keys, screen
// and straps, and a host port on a peer's serial line.
#pragma once
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bridges/host_port.hpp"
#include "control/control_dispatcher.hpp"
#include "control/instrument.hpp"
#include "sim/machines/backend_machine.hpp"
#include "sim/machines/pod5x_machine.hpp"
#include "sim/machines/pod7k_machine.hpp"

namespace sim {

// A serial line that a host program plays the far end of: bytes enter at the
// wire rate; what the image sends while no program holds the port is lost,
// as on a real line.
class PeerHostPort final : public HostPort {
  public:
    PeerHostPort(World& world, Peer& peer, std::string name, std::optional<unsigned> tcp_offset);
    std::string_view name() const override { return name_; }
    PortKind kind() const override { return PortKind::usart; }
    std::optional<unsigned> tcp_offset() const override { return tcp_offset_; }
    void to_device(std::span<const std::uint8_t> bytes) override;
    void host_opened() override { open_ = true; }
    void host_closed() override { open_ = false; }
    std::size_t to_device_waiting() const override;
    void drop_waiting() override;

  private:
    World& world_;
    Peer& peer_;
    std::string name_;
    std::optional<unsigned> tcp_offset_;
    bool open_ = false;
};

// The member `name` of a request as a whole number from low to high.
int whole_number(const nlohmann::json& r, const char* name, int low, int high);
// An MCU's line in `status`: powered off, running, or halted and why.
McuState state_of(const std::string& name, bool running, const board::HostCtl* k);

// An injected thermistor temperature, the member `celsius`: null gives the
// sensor back to its model. The range spans every reading the divider
// gives: near full scale at the low end, and at the high end well past
// where the converters read a shorted sensor (the module's 1000 counts or
// less from about 154 degC, controller5x's heads below 101 from about 97 degC).
inline constexpr double kInjectCelsiusLow = -150;
inline constexpr double kInjectCelsiusHigh = 1000;
std::optional<double> injected_celsius(const nlohmann::json& r);

nlohmann::json module_outputs(BackendMachine& m);
inline constexpr const char* kModuleOutputsHelp =
    "running, led_drive, led_position, led_dac, ext_dac, ext_enable, ext_path, led_on_line, "
    "digipot, led_current_mA, sink_voltage, temperatures_C, fan_request";
// trigger + level, analogue_in, temperature + celsius; the members are
// checked against module_inject_forms() before.
nlohmann::json module_inject(BackendMachine& m, const nlohmann::json& r);
std::vector<RequestForm> module_inject_forms();
// The same addressed to a module by its letter ("module": "A").
RequestForm module_addressed_form();
inline constexpr const char* kModuleInjectForms =
    "trigger (1|2, with level true|false), analogue_in (0..4095), temperature (psu|sink|led, "
    "with celsius: a number, or null to give the sensor back to the thermal model)";
inline constexpr const char* kModuleInjectHelp =
    "{\"trigger\": 1|2, \"level\": B} (an edge only when the level changes), "
    "{\"analogue_in\": 0..4095}, {\"temperature\": \"psu\"|\"sink\"|\"led\", \"celsius\": "
    "-150..1000 (from about 154 the module reads a shorted sensor) or null to give the sensor "
    "back to the thermal model}";

// The pod requests serve either pod (Pod7kMachine, Pod5xMachine). pod5x has
// no indicators: its `indicators` are 16 false, one per bit of its key word.
template <class Pod>
nlohmann::json pod_outputs(const Pod& p);
template <class Pod>
nlohmann::json pod_straps(Pod& p, const nlohmann::json& r);
inline const RequestForm kPodStrapsForm{"pod_straps"};
inline constexpr const char* kPodInjectHelp =
    "{\"pod_straps\": 0..15} (the straps fitted, bit n = strap n; a standard unit has 1), at the "
    "next power cycle";
// A pod's member in outputs, as help reads it.
template <class Pod>
std::string pod_outputs_help();
// Adds `key` and `display` for the pod.
// A tap holds its key through `hold` (InstrumentContext::hold).
template <class Pod>
void add_pod_requests(ControlDispatcher& d, World& world, Pod& pod, std::filesystem::path state_dir,
                      std::function<void(Nanos)> hold);

} // namespace sim
