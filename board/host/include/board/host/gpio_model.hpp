// The GPIO ports of a host MCU: outputs the firmware drives, inputs the world
// drives, and listeners for the models that hang on the pins.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "board/periph.hpp"

namespace board::host {

class PinListener {
  public:
    virtual void on_pin_change(Pin pin, bool high) = 0;

  protected:
    ~PinListener() = default;
};

class GpioModel final : public Gpio {
  public:
    // What the outside world applies to an input (floating inputs read their pull).
    void drive_input(Pin p, bool high);
    void release_input(Pin p);
    bool output_level(Pin p) const { return valid(p) && (out_[idx(p.port)] >> p.num) & 1u; }
    std::uint16_t output_port(char port) const { return out_[idx(port)]; }
    PinMode pin_mode(Pin p) const { return mode_[idx(p.port)][p.num]; }
    // A listener hears every change of the pins it listens to, in pin order
    // and then in the order the listeners first listened. Pins can be
    // added; `listen(l)` is every pin.
    void listen(PinListener* l) {
        for (char port = 'A'; port < 'A' + kPorts; ++port) listen(l, port, 0xFFFF);
    }
    void listen(PinListener* l, char port, std::uint16_t pins);
    void listen(PinListener* l, Pin p) {
        if (valid(p)) listen(l, p.port, static_cast<std::uint16_t>(1u << p.num));
    }

  private:
    static int idx(char port) { return port - 'A'; }
    void do_mode(Pin p, PinMode m) override { mode_[idx(p.port)][p.num] = m; }
    void do_write(Pin p, bool high) override;
    bool do_read(Pin p) override;
    void do_write_port(char port, std::uint16_t keep, std::uint16_t value) override;
    void notify(char port, std::uint16_t before);

    std::array<std::uint16_t, kPorts> out_{};
    std::array<std::uint16_t, kPorts> in_{};
    std::array<std::uint16_t, kPorts> driven_{};
    std::array<std::array<PinMode, 16>, kPorts> mode_{};
    struct Heard {
        PinListener* listener;
        std::array<std::uint16_t, kPorts> pins;
    };
    std::vector<Heard> listeners_;
    std::array<std::uint16_t, kPorts> heard_{}; // the pins anyone listens to
};

} // namespace board::host
