/*
 * Runs a simulated pod whose chip is rebuilt at each start, whether by power-on or by its
 * watchdog. Both ways go through start, which builds the chip, registers it with the world,
 * applies straps and held keys, wires the link and resets the kernel into the image. The watchdog
 * only schedules a Restart event, and its handler powers off and starts again. Held keys, straps
 * and the counters live in the machine and so outlast the chip. The display readers give blank
 * values while there is no chip.
 */
#include "sim/machines/pod5x_machine.hpp"

#include "sim/machines/pod_machine_chip.hpp"

#include "board/host/gpio_model.hpp"
#include "board/host/pwm_model.hpp"
#include "board/host/usart_model.hpp"
#include "pod5x/board_pod5x.hpp"
#include "pod_common/key_names.hpp"
#include "sim/models/png_image.hpp"

namespace sim {

namespace pins = pod5x::pins;

namespace {
// Both fields derive from the variant's tick_time, so the tick's length and the milliseconds it
// counts for cannot drift apart.
constexpr board::CtlConfig kTick{.ms_per_tick = pod5x::Variant::tick_time,
                                 .tick_period = pod5x::Variant::tick_time * kMillisecond};
constexpr ParallelBusWiring kBus{{pins::DispData[0], pins::DispData[1], pins::DispData[2],
                                  pins::DispData[3], pins::DispData[4], pins::DispData[5],
                                  pins::DispData[6], pins::DispData[7]},
                                 pins::DispWrite,
                                 pins::DispRead,
                                 pins::DispCommandData,
                                 pins::DispSelect,
                                 pins::DispReset};
} // namespace

// The watchdog's reset rebuilds the chip from the world's event loop, never
// from inside the firmware that asked for it.
class Pod5xMachine::Restart final : public EventHandler {
  public:
    // Stores only the reference, since the machine is still being constructed when it creates this
    // handler.
    explicit Restart(Pod5xMachine& m) : m_(m) {}
    // The clock must not keep a handler that is gone, so a restart still scheduled is withdrawn.
    ~Restart() { m_.world_.clock().forget(*this); }
    // Destroys the chip whose watchdog scheduled this event, then starts another marked as a
    // watchdog start. One power-on followed by one watchdog reset leaves starts() at 2 and
    // watchdog_resets() at 1.
    void on_event(std::uint64_t) override {
        m_.power_off();
        ++m_.watchdog_resets_;
        m_.start(true);
    }

  private:
    Pod5xMachine& m_;
};

// Members are initialised in declaration order: the kernel and GPIO must precede the models built
// on them, and the image comes last because it takes the finished models.
struct Pod5xMachine::Chip {
    // The watchdog's callback schedules the restart with zero delay instead of rebuilding at once,
    // because it would otherwise destroy the very chip it is called from. by_watchdog tells the
    // new watchdog model what caused this start.
    Chip(World& w, Restart& restart, bool by_watchdog)
        : ctl(w.clock(), kTick), usart(ctl, w.clock()), display(gpio, kBus),
          wwdg(
              w.clock(), ctl, [&w, &restart] { w.clock().schedule_in(0, restart); }, by_watchdog),
          image(std::make_unique<pod5x::Pod5x>(pod5x::Hardware{ctl, gpio, usart, tim3, wwdg})) {}

    board::HostCtl ctl;
    board::host::GpioModel gpio;
    board::host::UsartModel usart;
    board::host::PwmModel tim3;
    ParallelDisplay display;
    board::host::WatchdogModel wwdg;
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<pod5x::Pod5x> image;
};

Pod5xMachine::Pod5xMachine(World& world, std::string name)
    : PodMachine(world, std::move(name)), restart_(std::make_unique<Restart>(*this)) {}

// Must run here, not in a base destructor, because powering off reaches chip_ through the derived
// machine.
Pod5xMachine::~Pod5xMachine() { power_off(); }

void Pod5xMachine::power_on() {
    if (!chip_) start(false);
}

// Inputs and link are in place before the reset, so the firmware finds the keys and straps as they
// stand. The caller must make sure that no chip is running.
void Pod5xMachine::start(bool by_watchdog) {
    chip_ = std::make_unique<Chip>(world_, *restart_, by_watchdog);
    ++starts_;
    world_.add_mcu(chip_->ctl, name_);
    apply_inputs();
    link();
    chip_->ctl.reset(&pod5x::Pod5x::reset_entry, chip_->image.get());
}

// Bits without a key are skipped, so the pins in their table entries are never driven from here.
void Pod5xMachine::apply_inputs() {
    apply_straps(chip_->gpio, pins::HwStrap, straps_);
    for (int bit = 0; bit < kKeyBits; ++bit)
        if (is_key(bit))
            pull_low(chip_->gpio, pod5x::Key_defs[bit].in, held_[static_cast<std::size_t>(bit)]);
}

// The range is checked before the table is indexed, so callers may pass any integer, including the
// -1 that key_by_name gives for an unknown name.
bool Pod5xMachine::is_key(int bit) {
    return bit >= 0 && bit < kKeyBits && pod5x::Key_defs[bit].role != pod5x::KeyRole::none;
}

// A bit without a key is refused.
bool Pod5xMachine::set_key(int bit, bool held) {
    if (!is_key(bit)) return false;
    // Recorded even while unpowered; apply_inputs presses the key on the next chip.
    held_[static_cast<std::size_t>(bit)] = held;
    if (chip_) pull_low(chip_->gpio, pod5x::Key_defs[bit].in, held);
    return true;
}

int Pod5xMachine::key_by_name(const std::string& name) {
    return pod::key_by_name(pod5x::Key_defs, name.c_str());
}

// Without a chip the null pointer selects a light picture of the same size, so callers need no
// separate case for an unpowered pod.
std::vector<std::vector<std::uint8_t>> Pod5xMachine::glass() const {
    return glass_rows(chip_ ? &chip_->display : nullptr, ParallelDisplay::kWidth,
                      ParallelDisplay::kHeight);
}

std::vector<std::string> Pod5xMachine::glass_text() const {
    return glass_text_rows(chip_ ? &chip_->display : nullptr, ParallelDisplay::kWidth,
                           ParallelDisplay::kHeight);
}

std::vector<std::string> Pod5xMachine::glass_hex() const {
    return glass_hex_rows(chip_ ? &chip_->display : nullptr, ParallelDisplay::kWidth,
                          ParallelDisplay::kHeight);
}

double Pod5xMachine::backlight_percent() const {
    return chip_ ? chip_->tim3.duty_percent(pins::kBacklightChannel) : 0.0;
}

int Pod5xMachine::contrast_percent() const { return chip_ ? chip_->image->client.contrast : 0; }

// The sim:: is needed: inside the class, plain write_png would find this member and not the free
// function.
bool Pod5xMachine::write_png(const std::string& path, int scale) const {
    return sim::write_png(path, glass(), scale);
}

ParallelDisplay& Pod5xMachine::display() { return chip_->display; }
board::host::WatchdogModel& Pod5xMachine::watchdog() { return chip_->wwdg; }
board::host::UsartModel& Pod5xMachine::usart() { return chip_->usart; }

// Instantiating PodMachine does not instantiate the members of its base, so both are named, here
// where Chip is complete.
template class ChipMachine<Pod5xMachine, pod5x::Pod5x>;
template class PodMachine<Pod5xMachine, pod5x::Pod5x>;

} // namespace sim
