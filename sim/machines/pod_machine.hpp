// What both pod machines do alike: the link's far end (a test peer unless
// the owner names another end, kept across power cycles), the straps and
// held keys driven into the chip's inputs, and the glass of a pod that may
// be unpowered.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/host/gpio_model.hpp"
#include "sim/machines/chip_machine.hpp"
#include "sim/models/display_panel.hpp"
#include "sim/peer.hpp"
#include "sim/world.hpp"

namespace sim {

class PodLinkEnds {
  public:
    explicit PodLinkEnds(EventQueue& clock) : peer_(std::make_unique<Peer>(clock)) {}

    Peer& peer() { return *peer_; }
    void connect(std::optional<SerialEnd> other) {
        other_.reset();
        if (other) other_.emplace(*other);
    }
    // A wire from the pod's own end to the far end.
    std::unique_ptr<SerialLink> wire(SerialEnd own) const {
        const SerialEnd far = other_ ? *other_ : SerialEnd{peer_->tx_lane(), *peer_};
        return std::make_unique<SerialLink>(own, far);
    }

  private:
    std::unique_ptr<Peer> peer_;
    std::optional<SerialEnd> other_;
};

// What every pod machine offers alike: power off, the link and its far end,
// and the straps. `Machine` provides power_on and a `chip_` (null while
// unpowered) holding, beside what ChipMachine reaches, the link's `usart`
// and the `link` wire; its source instantiates the members that reach into
// the chip (pod_machine_chip.hpp).
template <class Machine, class Image>
class PodMachine : public ChipMachine<Machine, Image> {
  public:
    // Straps fitted on a standard unit (bit n: strap n fitted): hardware version 1.
    static constexpr std::uint8_t kStandardStraps = 0x1;

    PodMachine(const PodMachine&) = delete;
    PodMachine& operator=(const PodMachine&) = delete;

    void power_off();
    // The pod's own end of the link, valid while powered.
    SerialEnd link_end();
    // The link's far end: the test peer, until connect() names another.
    Peer& peer() { return ends_.peer(); }
    // Wires the pod's link to `other` (for example a controller's pod port)
    // instead of the peer, now and after every power cycle; nullopt: the peer again.
    void connect(std::optional<SerialEnd> other) {
        ends_.connect(other);
        if (this->chip_up()) link();
    }
    // Straps fitted (bit n = strap n); read by the pod at its next start.
    void set_straps(std::uint8_t fitted) { straps_ = fitted & 0x0F; }
    std::uint8_t straps() const { return straps_; }

  protected:
    PodMachine(World& world, std::string name)
        : ChipMachine<Machine, Image>(world), name_(std::move(name)), ends_(world.clock()) {}
    ~PodMachine() = default;

    std::string name_;
    PodLinkEnds ends_;
    std::uint8_t straps_ = kStandardStraps;

    // Wires the powered chip's own end to the far end.
    void link();

  private:
    Machine& self() { return static_cast<Machine&>(*this); }
    const Machine& self() const { return static_cast<const Machine&>(*this); }
};

// A held key or a fitted strap pulls its input low; otherwise it floats to its pull-up.
inline void pull_low(board::host::GpioModel& gpio, board::Pin pin, bool low) {
    if (low)
        gpio.drive_input(pin, false);
    else
        gpio.release_input(pin);
}

template <int N>
void apply_straps(board::host::GpioModel& gpio, const board::Pin (&straps)[N],
                  std::uint8_t fitted) {
    for (int n = 0; n < N; ++n) pull_low(gpio, straps[n], ((fitted >> n) & 1u) != 0);
}

// The glass of `screen`, or a light one of `width` x `height` while there is none.
inline std::vector<std::vector<std::uint8_t>> glass_rows(const Glass* screen, int width,
                                                         int height) {
    if (screen == nullptr)
        return std::vector<std::vector<std::uint8_t>>(height, std::vector<std::uint8_t>(width));
    return screen->glass();
}
inline std::vector<std::string> glass_text_rows(const Glass* screen, int width, int height) {
    if (screen == nullptr) return std::vector<std::string>(height, std::string(width, '.'));
    return screen->text_rows();
}
inline std::vector<std::string> glass_hex_rows(const Glass* screen, int width, int height) {
    if (screen == nullptr) return std::vector<std::string>(height, std::string(width / 4, '0'));
    return screen->hex_rows();
}

} // namespace sim
