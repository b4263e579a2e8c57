// One module or one pod alone on a bench: its link to the controller is the
// port `ctl`, played by a host program.
#include <memory>

#include "qvsim/image_controls.hpp"
#include "qvsim/instruments.hpp"

namespace sim {

namespace {

using nlohmann::json;

// A module with its reset line released, as a controller lets it go.
class BackendBench final : public Instrument {
  public:
    BackendBench() : m_(world_, "backend"), port_(world_, m_.peer(), "ctl", std::nullopt) {
        m_.hold_reset(false);
    }
    InstrumentHelp help() const override {
        InstrumentHelp h;
        h.power_cycle = "restart the module, keeping its injected inputs; the potentiometer chip "
                        "forgets its last write; answers once the module runs again";
        h.outputs = std::string("the one member module (") + kModuleOutputsHelp + ")";
        h.inject = std::string("act on the module's inputs: ") + kModuleInjectHelp;
        // A letter is refused by the handler, which says to leave it out.
        h.inject_forms = module_inject_forms();
        h.inject_forms.insert(h.inject_forms.begin(), module_addressed_form());
        h.syslog = "none: the module keeps no syslog";
        return h;
    }
    std::string model() const override { return "backend"; }
    World& world() override { return world_; }
    std::vector<HostPort*> host_ports() override { return {&port_}; }
    bool serving() const override { return m_.running() && m_.image().ticker.Started != 0; }
    std::vector<McuState> mcu_states() const override {
        return {state_of(m_.name(), m_.running(), m_.running() ? &m_.kernel() : nullptr)};
    }
    void power_cycle(const json&) override { m_.power_cycle(); }
    json outputs(const json&) override { return {{"module", module_outputs(m_)}}; }
    json inject(const json& r) override {
        if (r.contains("module"))
            throw ControlError("a backend bench has one module: leave \"module\" out");
        return module_inject(m_, r);
    }
    std::string syslog(const json&) const override {
        throw ControlError("the module keeps no syslog");
    }
    void shutdown() override { m_.hold_reset(true); }

  private:
    World world_;
    BackendMachine m_;
    PeerHostPort port_;
};

// Either pod alone, its straps and keys as on the whole instrument.
template <class Pod>
class PodBench final : public Instrument {
  public:
    PodBench(const InstrumentContext& context, const char* name)
        : name_(name), state_dir_(context.state_dir), hold_(context.hold), p_(world_, name),
          port_(world_, p_.peer(), "ctl", std::nullopt) {
        p_.power_on();
    }
    InstrumentHelp help() const override {
        InstrumentHelp h;
        h.power_cycle = "restart the pod, keeping its keys and straps; answers once it runs again";
        h.outputs = "the one member pod (" + pod_outputs_help<Pod>() + ")";
        h.inject = std::string("act on the pod's inputs: ") + kPodInjectHelp;
        h.inject_forms = {kPodStrapsForm};
        h.syslog = "none: the pod keeps no syslog";
        return h;
    }
    std::string model() const override { return name_; }
    World& world() override { return world_; }
    std::vector<HostPort*> host_ports() override { return {&port_}; }
    bool serving() const override { return p_.powered(); }
    std::vector<McuState> mcu_states() const override {
        return {state_of(name_, p_.powered(), p_.powered() ? &p_.kernel() : nullptr)};
    }
    void power_cycle(const json&) override { p_.power_cycle(); }
    json outputs(const json&) override { return {{"pod", pod_outputs(p_)}}; }
    json inject(const json& r) override {
        if (r.contains("pod_straps")) return pod_straps(p_, r);
        throw ControlError("a pod bench's inject takes pod_straps (0..15, the straps fitted, bit "
                           "n = strap n; a standard unit has 1)");
    }
    std::string syslog(const json&) const override {
        throw ControlError("the pod keeps no syslog");
    }
    void add_control_requests(ControlDispatcher& d) override {
        add_pod_requests(d, world_, p_, state_dir_, hold_);
    }
    void shutdown() override { p_.power_off(); }

  private:
    std::string name_;
    std::filesystem::path state_dir_;
    std::function<void(Nanos)> hold_;
    World world_;
    Pod p_;
    PeerHostPort port_;
};

} // namespace

std::unique_ptr<Instrument> make_backend_bench(const InstrumentContext&) {
    return std::make_unique<BackendBench>();
}

std::unique_ptr<Instrument> make_pod7k_bench(const InstrumentContext& context) {
    return std::make_unique<PodBench<Pod7kMachine>>(context, "pod7k");
}

std::unique_ptr<Instrument> make_pod5x_bench(const InstrumentContext& context) {
    return std::make_unique<PodBench<Pod5xMachine>>(context, "pod5x");
}

} // namespace sim
