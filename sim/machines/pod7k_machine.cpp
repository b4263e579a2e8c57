/*
 * Runs a simulated pod with a key matrix of held states, key indicators and a panel on SPI.
 * power_on builds the chip, adds it to the world, applies straps and keys, wires the link and
 * finally resets the kernel into the image. Key presses are stored in the machine and mirrored to
 * the GPIO when a chip exists, so they carry over to the next one. Readers of the display and
 * indicators return blank values while unpowered.
 */
#include "sim/machines/pod7k_machine.hpp"

#include "sim/machines/pod_machine_chip.hpp"

#include "pod7k/board_pod7k.hpp"
#include "pod_common/key_names.hpp"
#include "sim/models/png_image.hpp"

namespace sim {

namespace pins = pod7k::pins;

// Declaration order is construction order: the panel needs the GPIO and SPI models, and the image
// needs every model handed to it.
struct Pod7kMachine::Chip {
    explicit Chip(World& w)
        : ctl(w.clock()), usart(ctl, w.clock()), spi(w.clock()),
          panel(gpio, spi,
                DisplayWiring{pins::DispSelectLeft, pins::DispSelectRight, pins::DispCommandData,
                              pins::DispReset, pod7k::Variant::kLeftChipColumnOffset}),
          image(std::make_unique<pod7k::Pod7k>(pod7k::Hardware{ctl, gpio, usart, spi, tim4})) {}

    board::HostCtl ctl;
    board::host::GpioModel gpio;
    board::host::UsartModel usart;
    board::host::SpiModel spi;
    board::host::PwmModel tim4;
    DisplayPanel panel;
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<pod7k::Pod7k> image;
};

Pod7kMachine::Pod7kMachine(World& world, std::string name) : PodMachine(world, std::move(name)) {}

// Powers off while chip_ still exists, since the base reaches it through this class.
Pod7kMachine::~Pod7kMachine() { power_off(); }

// A second call on a running pod is ignored. The reset comes last so that the firmware starts with
// its inputs driven and its link wired.
void Pod7kMachine::power_on() {
    if (chip_) return;
    chip_ = std::make_unique<Chip>(world_);
    world_.add_mcu(chip_->ctl, name_);
    apply_inputs();
    link();
    chip_->ctl.reset(&pod7k::Pod7k::reset_entry, chip_->image.get());
}

// Goes over all the keys, held or not: a held one is pulled low and a free one is released to its
// pull-up.
void Pod7kMachine::apply_inputs() {
    apply_straps(chip_->gpio, pins::HwStrap, straps_);
    for (int k = 0; k < kKeys; ++k)
        pull_low(chip_->gpio, pod7k::Button_defs[k].in, held_[static_cast<std::size_t>(k)]);
}

// A number outside 0 to kKeys - 1 is ignored without a report, so the -1 from a failed key_by_name
// presses nothing.
void Pod7kMachine::press(int key) {
    if (key < 0 || key >= kKeys) return;
    held_[static_cast<std::size_t>(key)] = true;
    if (chip_) pull_low(chip_->gpio, pod7k::Button_defs[key].in, true);
}

void Pod7kMachine::release(int key) {
    if (key < 0 || key >= kKeys) return;
    held_[static_cast<std::size_t>(key)] = false;
    // Releasing stops driving the pin rather than driving it high; the pull-up then sets the
    // level.
    if (chip_) pull_low(chip_->gpio, pod7k::Button_defs[key].in, false);
}

int Pod7kMachine::key_by_name(const std::string& name) {
    return pod::key_by_name(pod7k::Button_defs, name.c_str());
}

// A key counts as lit when its LED pin's output is high. Keys without an LED carry kNoPin, which
// is tested first so that the GPIO model is never asked about it; they read false.
std::array<bool, Pod7kMachine::kKeys> Pod7kMachine::indicators() const {
    std::array<bool, kKeys> lit{};
    if (!chip_) return lit;
    for (int k = 0; k < kKeys; ++k) {
        const board::Pin led = pod7k::Button_defs[k].LED;
        lit[static_cast<std::size_t>(k)] = !(led == pod7k::kNoPin) && chip_->gpio.output_level(led);
    }
    return lit;
}

std::vector<std::vector<std::uint8_t>> Pod7kMachine::glass() const {
    return glass_rows(chip_ ? &chip_->panel : nullptr, DisplayPanel::kWidth, DisplayPanel::kHeight);
}

std::vector<std::string> Pod7kMachine::glass_text() const {
    return glass_text_rows(chip_ ? &chip_->panel : nullptr, DisplayPanel::kWidth,
                           DisplayPanel::kHeight);
}

// One digit stands for four pixels, so an unpowered panel gives rows of kWidth / 4 zeros.
std::vector<std::string> Pod7kMachine::glass_hex() const {
    return glass_hex_rows(chip_ ? &chip_->panel : nullptr, DisplayPanel::kWidth,
                          DisplayPanel::kHeight);
}

double Pod7kMachine::backlight_percent() const {
    return chip_ ? chip_->tim4.duty_percent(pins::kBacklightChannel) : 0.0;
}

// Read from the firmware's own client state, not from the panel model.
int Pod7kMachine::contrast_percent() const { return chip_ ? chip_->image->client.contrast : 0; }

// Draws whatever glass() returns, so an unpowered pod gives a light picture. The sim:: picks the
// free function, which this member would otherwise hide.
bool Pod7kMachine::write_png(const std::string& path, int scale) const {
    return sim::write_png(path, glass(), scale);
}

board::host::SpiModel& Pod7kMachine::spi() { return chip_->spi; }
DisplayPanel& Pod7kMachine::panel() { return chip_->panel; }
board::host::UsartModel& Pod7kMachine::usart() { return chip_->usart; }

// Both bases are instantiated here because their chip-reaching members need the complete Chip,
// which only this source defines.
template class ChipMachine<Pod7kMachine, pod7k::Pod7k>;
template class PodMachine<Pod7kMachine, pod7k::Pod7k>;

} // namespace sim
