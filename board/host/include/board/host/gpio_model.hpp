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
    // What the chip reads on the pin.
    bool level(Pin p) const;
    // A listener hears every change of the pins it listens to, in pin order
    // and then in the order the listeners first listened. Pins can be
    // added; `listen(l)` is every pin. A listener that acts on one edge of a
    // pin only (a bus latched on its strobe's rising edge) may listen to that
    // edge alone, and is not called for the other.
    enum class Edges : std::uint8_t { both, rising, falling };
    void listen(PinListener* l) {
        for (char port = 'A'; port < 'A' + kPorts; ++port) listen(l, port, 0xFFFF);
    }
    void listen(PinListener* l, char port, std::uint16_t pins, Edges edges = Edges::both);
    void listen(PinListener* l, Pin p, Edges edges = Edges::both) {
        if (valid(p)) listen(l, p.port, static_cast<std::uint16_t>(1u << p.num), edges);
    }

  private:
    static int idx(char port) { return port - 'A'; }
    void do_mode(Pin p, PinMode m) override { mode_[idx(p.port)][p.num] = m; }
    void do_write(Pin p, bool high) override;
    bool do_read(Pin p) override;
    void do_write_port(char port, std::uint16_t keep, std::uint16_t value) override;
    void notify(char port, std::uint16_t before);
    void tell(char port, std::uint16_t now, std::uint16_t heard);

    std::array<std::uint16_t, kPorts> out_{};
    std::array<std::uint16_t, kPorts> in_{};
    std::array<std::uint16_t, kPorts> driven_{};
    std::array<std::array<PinMode, 16>, kPorts> mode_{};
    // Who hears a port, in the order the listeners first listened to any
    // pin: the pins each hears rise and the pins it hears fall.
    struct Heard {
        PinListener* listener;
        std::uint16_t rises;
        std::uint16_t falls;
    };
    std::vector<PinListener*> listeners_; // in the order they first listened
    std::array<std::vector<Heard>, kPorts> heard_by_port_;
    std::array<std::uint16_t, kPorts> heard_rising_{}; // the pins anyone hears rise
    std::array<std::uint16_t, kPorts> heard_falling_{};
};

} // namespace board::host
