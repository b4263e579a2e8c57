/*
 * Runs one pod's firmware image against models of its display, keys, indicator LEDs and serial
 * port. power_on builds a Chip, registers its kernel, applies straps and keys, joins the serial
 * link and then gives reset the entry point. Straps, held keys and the chosen far end of the link
 * stay in the machine, so each new chip starts with them. The display and indicator readers give
 * blank results without power, while the reference accessors at the end require it.
 */
#include "sim/machines/pod7k_machine.hpp"

#include "pod7k/board_pod7k.hpp"
#include "sim/models/png_image.hpp"

namespace sim {

namespace pins = pod7k::pins;

// The panel and the image are given references to the models declared before them, so the models
// must be built first. The image is a pointer so that power_off can move it out.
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

Pod7kMachine::Pod7kMachine(World& world, std::string name)
    : world_(world), name_(std::move(name)), peer_(std::make_unique<Peer>(world.clock())) {}

Pod7kMachine::~Pod7kMachine() { power_off(); }

void Pod7kMachine::power_on() {
    if (chip_) return;
    chip_ = std::make_unique<Chip>(world_);
    world_.add_mcu(chip_->ctl, name_);
    apply_inputs();
    link();
    chip_->ctl.reset(&pod7k::Pod7k::reset_entry, chip_->image.get());
}

void Pod7kMachine::power_off() {
    if (!chip_) return;
    world_.remove_mcu(chip_->ctl);
    // The link goes while the USART it is joined to still exists.
    chip_->link.reset();
    // The kernel goes before the image: on its way out it still walks the
    // task records the image holds.
    const std::unique_ptr<pod7k::Pod7k> image = std::move(chip_->image);
    chip_.reset();
}

void Pod7kMachine::link() {
    // The old link is dropped first: assigning over it would build the new one while the old was
    // still joined to the same USART.
    chip_->link.reset();
    const SerialEnd far = other_ ? *other_ : SerialEnd{peer_->tx_lane(), *peer_};
    chip_->link =
        std::make_unique<SerialLink>(SerialEnd{chip_->usart.tx_lane(), chip_->usart}, far);
}

// An empty argument puts the pod back on its own test peer. The end is remembered and used again
// at later power-ons, so it has to stay valid until it is replaced. Called without power, this
// takes effect at the next power_on.
void Pod7kMachine::connect(std::optional<SerialEnd> other) {
    other_.reset();
    if (other) other_.emplace(*other);
    if (chip_) link();
}

// The end refers to this chip's USART, so it needs power and is no longer valid after power_off.
SerialEnd Pod7kMachine::link_end() { return SerialEnd{chip_->usart.tx_lane(), chip_->usart}; }

void Pod7kMachine::apply_inputs() {
    // Straps of 0b0101 pull inputs 0 and 2 low and release 1 and 3.
    for (int n = 0; n < 4; ++n) {
        // A fitted strap pulls its input low; an open one floats to its pull-up.
        if ((straps_ >> n) & 1u)
            chip_->gpio.drive_input(pins::HwStrap[n], false);
        else
            chip_->gpio.release_input(pins::HwStrap[n]);
    }
    for (int k = 0; k < kKeys; ++k) {
        const board::Pin in = pod7k::Button_defs[k].in;
        // Keys are active low like the straps: held drives the input low, and up releases it.
        if (held_[static_cast<std::size_t>(k)])
            chip_->gpio.drive_input(in, false);
        else
            chip_->gpio.release_input(in);
    }
}

// An index outside the key table is ignored. The press is stored even without power, and
// apply_inputs puts it on the pin of the next chip.
void Pod7kMachine::press(int key) {
    if (key < 0 || key >= kKeys) return;
    held_[static_cast<std::size_t>(key)] = true;
    if (chip_) chip_->gpio.drive_input(pod7k::Button_defs[key].in, false);
}

void Pod7kMachine::release(int key) {
    if (key < 0 || key >= kKeys) return;
    held_[static_cast<std::size_t>(key)] = false;
    if (chip_) chip_->gpio.release_input(pod7k::Button_defs[key].in);
}

int Pod7kMachine::key_by_name(const std::string& name) {
    for (int k = 0; k < kKeys; ++k)
        if (name == pod7k::Button_defs[k].name) return k;
    // Names must match exactly, case included; -1 is outside the range press and release accept,
    // so passing it on does nothing.
    return -1;
}

std::array<bool, Pod7kMachine::kKeys> Pod7kMachine::indicators() const {
    std::array<bool, kKeys> lit{};
    if (!chip_) return lit;
    for (int k = 0; k < kKeys; ++k) {
        const board::Pin led = pod7k::Button_defs[k].LED;
        // An LED is lit when its output is high. A key without one reads dark, and the short
        // circuit keeps kNoPin from reaching the GPIO model.
        lit[static_cast<std::size_t>(k)] = !(led == pod7k::kNoPin) && chip_->gpio.output_level(led);
    }
    return lit;
}

std::vector<std::vector<std::uint8_t>> Pod7kMachine::glass() const {
    // Without power the result keeps its full size, kHeight rows of kWidth zeros, so write_png and
    // other callers need no special case.
    if (!chip_)
        return std::vector<std::vector<std::uint8_t>>(
            DisplayPanel::kHeight, std::vector<std::uint8_t>(DisplayPanel::kWidth));
    return chip_->panel.glass();
}

std::vector<std::string> Pod7kMachine::glass_text() const {
    if (!chip_)
        return std::vector<std::string>(DisplayPanel::kHeight,
                                        std::string(DisplayPanel::kWidth, '.'));
    return chip_->panel.text_rows();
}

std::vector<std::string> Pod7kMachine::glass_hex() const {
    // One hex digit covers four columns, hence kWidth / 4: eight dark columns give "00".
    if (!chip_)
        return std::vector<std::string>(DisplayPanel::kHeight,
                                        std::string(DisplayPanel::kWidth / 4, '0'));
    return chip_->panel.hex_rows();
}

double Pod7kMachine::backlight_percent() const {
    // This is the duty the image has set on the timer channel, not a brightness.
    return chip_ ? chip_->tim4.duty_percent(pins::kBacklightChannel) : 0.0;
}

int Pod7kMachine::contrast_percent() const { return chip_ ? chip_->image->client.contrast : 0; }

bool Pod7kMachine::write_png(const std::string& path, int scale) const {
    return sim::write_png(path, glass(), scale);
}

pod7k::Pod7k& Pod7kMachine::image() { return *chip_->image; }
board::HostCtl& Pod7kMachine::kernel() { return chip_->ctl; }
board::host::GpioModel& Pod7kMachine::gpio() { return chip_->gpio; }
board::host::SpiModel& Pod7kMachine::spi() { return chip_->spi; }
DisplayPanel& Pod7kMachine::panel() { return chip_->panel; }
board::host::UsartModel& Pod7kMachine::usart() { return chip_->usart; }

} // namespace sim
