// A controller's two virtual COM ports as host ports, for either controller
// machine (it offers usb() and powered()). Opening a port raises DTR and RTS
// through the USB host model; the ports count as attached once the host has
// enumerated the device, and a power cycle or a restart hangs them up.
#pragma once
#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bridges/host_port.hpp"
#include "sim/world.hpp"

namespace sim {

template <class Machine>
class UsbHostPort final : public HostPort {
  public:
    UsbHostPort(Machine& m, int index, std::string name, unsigned tcp_offset)
        : m_(m), index_(index), name_(std::move(name)), tcp_offset_(tcp_offset) {}
    std::string_view name() const override { return name_; }
    PortKind kind() const override { return PortKind::usb_cdc; }
    std::optional<unsigned> tcp_offset() const override { return tcp_offset_; }
    void to_device(std::span<const std::uint8_t> bytes) override {
        if (attached())
            m_.usb().send(index_, std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                   bytes.size()));
    }
    void host_opened() override {
        open_ = true;
        if (attached()) m_.usb().open(index_);
    }
    void host_closed() override {
        open_ = false;
        if (attached()) m_.usb().close(index_);
    }
    bool attached() const override { return attached_; }
    std::size_t to_device_waiting() const override {
        return attached_ && m_.powered() ? m_.usb().out_waiting(index_) : 0;
    }

    void from_device(const std::uint8_t* data, std::size_t n) {
        if (listener() != nullptr) listener()->from_device({data, n});
    }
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

  private:
    Machine& m_;
    int index_;
    std::string name_;
    unsigned tcp_offset_;
    bool attached_ = false;
    bool open_ = false;
};

// CDC A and CDC B (TCP offsets 0 and 1) of one controller.
template <class Machine>
class UsbHostPorts final : private EventHandler {
  public:
    UsbHostPorts(World& world, Machine& m)
        : world_(world), m_(m), ports_{std::make_unique<UsbHostPort<Machine>>(m, 0, "cdc-a", 0),
                                       std::make_unique<UsbHostPort<Machine>>(m, 1, "cdc-b", 1)} {}
    ~UsbHostPorts() { world_.clock().forget(*this); }

    HostPort* port(int index) { return ports_[static_cast<std::size_t>(index)].get(); }
    // After the controller's power-on: its output reaches the hosts, and the
    // ports attach once the device is configured.
    void powered_on() {
        m_.usb().set_recording(false);
        m_.usb().set_in_sink([this](int port, const std::uint8_t* data, std::size_t n, Nanos) {
            if (port >= 0 && port < 2) ports_[static_cast<std::size_t>(port)]->from_device(data, n);
        });
        watch();
    }
    void hang_up() {
        for (auto& p : ports_) p->set_attached(false);
    }
    // The cable was pulled (the ports hang up) or plugged again (they come
    // back once the host has configured the device anew).
    void cable(bool plugged) {
        if (!plugged)
            hang_up();
        else if (m_.powered())
            watch();
    }

  private:
    void watch() { world_.clock().schedule_in(kMillisecond, *this, ++generation_); }
    void on_event(std::uint64_t generation) override {
        if (generation != generation_ || !m_.powered() || !m_.usb_plugged()) return;
        if (!m_.usb().configured()) {
            watch();
            return;
        }
        for (auto& p : ports_) p->set_attached(true);
    }

    World& world_;
    Machine& m_;
    std::array<std::unique_ptr<UsbHostPort<Machine>>, 2> ports_;
    std::uint64_t generation_ = 0;
};

// What `status` tells of a controller: whether the host has configured its
// USB device, and the kernel's clock.
template <class Machine>
nlohmann::json controller_status(Machine& m) {
    nlohmann::json s = {{"usb_configured", m.powered() && m.usb().configured()}};
    if (m.powered()) s["kernel_time_ms"] = m.kernel().ctl_get_current_time();
    return s;
}

} // namespace sim
