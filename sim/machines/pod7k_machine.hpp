// One pod7k on the host board in a world it is given: the chip's GPIO,
// USART3, the display SPI with the two-chip panel, the backlight timer, and
// the keys as a person presses them. The pod's link ends on a test peer
// unless the owner connects it to another end (a controller's USART3). A
// power cycle rebuilds the chip and the image; the keys held, the straps and
// the link's other end survive it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/host/gpio_model.hpp"
#include "board/host/pwm_model.hpp"
#include "board/host/spi_model.hpp"
#include "board/host/usart_model.hpp"
#include "pod7k/pod7k.hpp"
#include "sim/machines/pod_machine.hpp"
#include "sim/models/display_panel.hpp"
#include "sim/peer.hpp"
#include "sim/world.hpp"

namespace sim {

class Pod7kMachine : public PodMachine<Pod7kMachine, pod7k::Pod7k> {
  public:
    static constexpr int kKeys = pod7k::kKeys;

    explicit Pod7kMachine(World& world, std::string name = "pod7k");
    ~Pod7kMachine();

    void power_on();

    // Keys by number 0 to 41; a key held stays held across a power cycle.
    void press(int key);
    void release(int key);
    bool held(int key) const {
        return key >= 0 && key < kKeys && held_[static_cast<std::size_t>(key)];
    }
    // The key's number by its name ("White", "Pre_LH1", "OnOff", ...), or -1.
    static int key_by_name(const std::string& name);

    // What the pod shows; all false / light / 0 while unpowered.
    std::array<bool, kKeys> indicators() const;
    std::vector<std::vector<std::uint8_t>> glass() const;
    std::vector<std::string> glass_text() const;
    std::vector<std::string> glass_hex() const;
    double backlight_percent() const;
    int contrast_percent() const;
    bool write_png(const std::string& path, int scale = 4) const;

    // Valid while powered.
    board::host::SpiModel& spi();
    DisplayPanel& panel();
    board::host::UsartModel& usart();

  private:
    friend class ChipMachine<Pod7kMachine, pod7k::Pod7k>;
    friend class PodMachine<Pod7kMachine, pod7k::Pod7k>;
    struct Chip;
    void apply_inputs();

    std::array<bool, kKeys> held_{};
    std::unique_ptr<Chip> chip_;
};

} // namespace sim
