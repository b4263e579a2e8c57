// One pod5x on the host board in a world it is given: the chip's GPIO with
// the keys and the display's parallel bus, USART1, the backlight timer, the
// window watchdog, and the keys as a person presses them. The pod's link
// ends on a test peer unless the owner connects it to another end (a
// controller's pod port). A power cycle or a watchdog reset rebuilds the
// chip and the image; the keys held, the straps and the link's other end
// survive it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/host/ctl_host.hpp"
#include "board/host/watchdog_model.hpp"
#include "pod5x/pod5x.hpp"
#include "sim/machines/pod_machine.hpp"
#include "sim/models/parallel_display.hpp"
#include "sim/peer.hpp"
#include "sim/world.hpp"

namespace board::host {
class GpioModel;
class UsartModel;
} // namespace board::host

namespace sim {

class Pod5xMachine : public PodMachine<Pod5xMachine, pod5x::Pod5x> {
  public:
    // Keys by their bit 0 to 15 in the pod's key word; bits 1 and 2 have none.
    static constexpr int kKeyBits = pod5x::kKeyBits;

    explicit Pod5xMachine(World& world, std::string name = "pod5x");
    ~Pod5xMachine();

    void power_on();
    // Starts the pod has made since this machine was built, and how many of
    // them the watchdog caused.
    int starts() const { return starts_; }
    int watchdog_resets() const { return watchdog_resets_; }

    // Whether `bit` carries a key.
    static bool is_key(int bit);
    // Press and release by key bit; a bit without a key is refused (false).
    bool press(int bit) { return set_key(bit, true); }
    bool release(int bit) { return set_key(bit, false); }
    bool held(int bit) const { return is_key(bit) && held_[static_cast<std::size_t>(bit)]; }
    // The key's bit by its name ("Chan_A", "A_Up", "OnOff", "Mode", ...), or -1.
    static int key_by_name(const std::string& name);

    // What the pod shows; light / 0 while unpowered.
    std::vector<std::vector<std::uint8_t>> glass() const;
    std::vector<std::string> glass_text() const;
    std::vector<std::string> glass_hex() const;
    double backlight_percent() const;
    int contrast_percent() const;
    bool write_png(const std::string& path, int scale = 4) const;

    // Valid while powered.
    ParallelDisplay& display();
    board::host::WatchdogModel& watchdog();
    board::host::UsartModel& usart();

  private:
    friend class ChipMachine<Pod5xMachine, pod5x::Pod5x>;
    friend class PodMachine<Pod5xMachine, pod5x::Pod5x>;
    struct Chip;
    class Restart;
    void start(bool by_watchdog);
    void apply_inputs();
    bool set_key(int bit, bool held);

    std::array<bool, kKeyBits> held_{};
    std::unique_ptr<Restart> restart_;
    int starts_ = 0;
    int watchdog_resets_ = 0;
    std::unique_ptr<Chip> chip_;
};

} // namespace sim
