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
#include "sim/models/display_panel.hpp"
#include "sim/peer.hpp"
#include "sim/world.hpp"

namespace sim {

class Pod7kMachine {
  public:
    static constexpr int kKeys = pod7k::kKeys;
    // Straps fitted on a standard unit (bit n: strap n fitted): hardware version 1.
    static constexpr std::uint8_t kStandardStraps = 0x1;

    explicit Pod7kMachine(World& world, std::string name = "pod7k");
    ~Pod7kMachine();
    Pod7kMachine(const Pod7kMachine&) = delete;
    Pod7kMachine& operator=(const Pod7kMachine&) = delete;

    void power_on();
    void power_off();
    void power_cycle() {
        power_off();
        power_on();
    }
    bool powered() const { return chip_ != nullptr; }

    // The link's far end: the test peer, until connect() names another.
    Peer& peer() { return *peer_; }
    // Wires the pod's link to `other` (for example a controller's pod port)
    // instead of the peer, now and after every power cycle; nullopt: the peer again.
    void connect(std::optional<SerialEnd> other);
    // The pod's own end of the link, valid while powered.
    SerialEnd link_end();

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

    // Straps fitted (bit n = strap n); read by the pod at its next start.
    void set_straps(std::uint8_t fitted) { straps_ = fitted & 0x0F; }
    std::uint8_t straps() const { return straps_; }

    // Valid while powered.
    pod7k::Pod7k& image();
    board::HostCtl& kernel();
    board::host::GpioModel& gpio();
    board::host::SpiModel& spi();
    DisplayPanel& panel();
    board::host::UsartModel& usart();

  private:
    struct Chip;
    void apply_inputs();
    void link();

    World& world_;
    std::string name_;
    std::unique_ptr<Peer> peer_;
    std::optional<SerialEnd> other_;
    std::array<bool, kKeys> held_{};
    std::uint8_t straps_ = kStandardStraps;
    std::unique_ptr<Chip> chip_;
};

} // namespace sim
