/*
 * Builds and tears down the simulated MCU of an LED module and keeps the models around it in step
 * with its pins. Releasing reset creates a Chip, which holds the peripheral models and the
 * firmware image; holding reset destroys it, while the head, potentiometer and input values stay
 * in the machine. Pin, DAC and wiper changes call back into the machine, which updates the head
 * and then the sink-voltage converter. Callbacks may arrive while no chip is in place, so the
 * shared helpers test chip_ first.
 */
#include "sim/machines/backend_machine.hpp"

#include "backend/MiscFunctions/AnalogueMaths.hpp"
#include "backend/board_bak.hpp"
#include "board/host/analog_model.hpp"
#include "board/host/exti_model.hpp"
#include "board/host/spi_word_model.hpp"
#include "sim/machines/chip_machine_chip.hpp"

namespace sim {

namespace pins = backend::pins;

// The part of the module that a reset replaces. The image is the last member, so it is destroyed
// before the models it was handed.
struct BackendMachine::Chip final : board::host::PinListener {
    explicit Chip(BackendMachine& m)
        : machine(m), ctl(m.world_.clock()), usart(ctl, m.world_.clock()),
          adc1(ctl, m.world_.clock()), spi1(m.world_.clock()), exti(ctl, gpio) {
        usart.tx_lane().connect(&m.from_module_);
        spi1.attach(m.digipot_, gpio, pins::DigipotSelect);
        // Pin changes during construction have no effect: chip_ is still null until the
        // constructor returns, and follow_pins leaves at once.
        gpio.listen(this);
        dac1.listen([&m](std::uint16_t code) {
            m.head_.set_dac_code(code);
            m.refresh_readings();
        });
        sdadc1.set_source([&m](std::uint8_t channel) -> std::int16_t {
            // Converter channels map to sensors by their distance from the first thermistor
            // channel; numbers outside the sensor range read 0.
            const int k = channel - pins::kThermistorFirstChannel;
            if (k < 0 || k >= LedHead::kSensors) return 0; // the spare input is grounded
            return m.head_.thermistor_reading(static_cast<LedHead::Sensor>(k));
        });
        sdadc2.set_source([&m](std::uint8_t channel) -> std::int16_t {
            return channel == pins::kSinkVoltsChannel ? m.head_.sink_reading() : 0;
        });
        image = std::make_unique<backend::Backend>(
            backend::Hardware{ctl, gpio, usart, dac1, dac2, sdadc1, sdadc2, adc1, spi1, exti});
    }
    void on_pin_change(board::Pin, bool) override { machine.follow_pins(); }

    // A line counts as driven only once the firmware made it an output.
    bool driven_low(board::Pin p) const {
        return gpio.pin_mode(p) == board::PinMode::output && !gpio.output_level(p);
    }
    bool driven_high(board::Pin p) const {
        return gpio.pin_mode(p) == board::PinMode::output && gpio.output_level(p);
    }

    BackendMachine& machine;
    board::HostCtl ctl;
    board::host::GpioModel gpio;
    board::host::UsartModel usart;
    board::host::DacModel dac1, dac2;
    board::host::SdadcModel sdadc1, sdadc2;
    board::host::ContinuousAdcModel adc1;
    board::host::SpiWordModel spi1;
    board::host::ExtiModel exti;
    std::unique_ptr<backend::Backend> image;
};

BackendMachine::BackendMachine(World& world, std::string name, LedHeadConstants head)
    : ChipMachine(world), name_(std::move(name)), head_(world.clock(), head),
      digipot_(head.power_on_wiper), peer_(world.clock()) {
    // The listener belongs to the machine's own potentiometer, so it is registered once and serves
    // each later chip.
    digipot_.listen([this](std::uint8_t wiper) {
        head_.set_wiper(wiper);
        refresh_readings();
    });
    attach_peer();
}

// The far lane still points at to_module_, a member of this object, so it must be disconnected
// before the machine goes.
BackendMachine::~BackendMachine() {
    stop_chip();
    if (far_tx_ != nullptr) far_tx_->connect(nullptr);
}

void BackendMachine::attach_link(Lane& far_tx, ByteSink& far_rx) {
    // A previous far lane is cut off first, or two senders would feed the module. Attaching the
    // same lane again skips this.
    if (far_tx_ != nullptr && far_tx_ != &far_tx) far_tx_->connect(nullptr);
    far_tx_ = &far_tx;
    far_tx.connect(&to_module_);
    from_module_.to = &far_rx;
}

void BackendMachine::attach_peer() { attach_link(peer_.tx_lane(), peer_); }

void BackendMachine::hold_reset(bool held) {
    if (held)
        stop_chip();
    else
        start_chip();
}

// A module held in reset stays in reset: the chip is started again only if it was running before.
void BackendMachine::power_cycle() {
    const bool was_running = running();
    stop_chip();
    digipot_.power_on();
    head_.set_wiper(digipot_.wiper());
    if (was_running) start_chip();
}

// The order matters: apply_inputs dereferences chip_, and the input levels must be in place before
// the image's entry is started. A second call while running does nothing.
void BackendMachine::start_chip() {
    if (chip_) return;
    chip_ = std::make_unique<Chip>(*this);
    to_module_.to = &chip_->usart;
    world_.add_mcu(chip_->ctl, name_);
    apply_inputs();
    chip_->ctl.reset(&backend::Backend::reset_entry, chip_->image.get());
}

void BackendMachine::stop_chip() {
    if (!chip_) return;
    // Cleared before the USART it points to is destroyed; bytes the far end sends during reset are
    // then dropped by the relay.
    to_module_.to = nullptr;
    drop_chip();
    // A chip in reset drives nothing: no current, the DAC outputs at 0.
    head_.set_drive(false);
    head_.set_selection(0);
    head_.set_dac_code(0);
}

void BackendMachine::apply_inputs() {
    chip_->gpio.drive_input(pins::Trigger1, trigger1_);
    chip_->gpio.drive_input(pins::Trigger2, trigger2_);
    chip_->adc1.set_input(analogue_in_);
}

// Works out drive and selection afresh from the present pin levels, so it doesn't matter which pin
// changed.
void BackendMachine::follow_pins() {
    if (!chip_) return;
    head_.set_drive(chip_->driven_low(pins::LedDriveDisable) &&
                    chip_->driven_high(pins::LedDriveEnable));
    std::uint8_t mask = 0;
    for (int p = 0; p < 4; ++p)
        if (chip_->driven_low(pins::LedSelect[p])) mask = static_cast<std::uint8_t>(mask | 1u << p);
    head_.set_selection(mask);
    refresh_readings();
}

void BackendMachine::refresh_readings() {
    if (chip_) chip_->sdadc2.refresh();
}

void BackendMachine::set_fan(bool running) { head_.set_fan(running); }

// The level is stored even without a chip, and apply_inputs hands it to the next one. Line numbers
// other than 1 and 2 are ignored.
void BackendMachine::set_trigger(int line, bool level) {
    if (line != 1 && line != 2) return;
    (line == 1 ? trigger1_ : trigger2_) = level;
    if (chip_) chip_->exti.drive_input(line == 1 ? pins::Trigger1 : pins::Trigger2, level);
}

void BackendMachine::set_analogue_in(std::uint16_t value) {
    // Keeps the low 12 bits, so larger values wrap instead of saturating: 0x1000 becomes 0.
    analogue_in_ = static_cast<std::uint16_t>(value & 0x0FFF);
    if (chip_) chip_->adc1.set_input(analogue_in_);
}

void BackendMachine::set_temperature(LedHead::Sensor s, std::optional<double> celsius) {
    head_.set_override(s, celsius);
}

// The potentiometer and head values are filled in even during reset; the remaining fields keep
// their defaults then.
ModuleOutputs BackendMachine::outputs() {
    ModuleOutputs o;
    o.digipot = digipot_.last_written();
    o.led_current_mA = head_.current_mA();
    o.sink_voltage = backend::raw_to_Volts(head_.sink_reading());
    o.temperatures_C.psu = head_.temperature_C(LedHead::kPsu);
    o.temperatures_C.sink = head_.temperature_C(LedHead::kSink);
    o.temperatures_C.led = head_.temperature_C(LedHead::kLed);
    if (!chip_) return o;
    const Chip& c = *chip_;
    o.led_drive = c.driven_low(pins::LedDriveDisable) && c.driven_high(pins::LedDriveEnable);
    int selected = 0;
    for (int p = 0; p < 4; ++p) {
        if (!c.driven_low(pins::LedSelect[p])) continue;
        ++selected;
        o.led_position = p;
    }
    if (selected != 1) o.led_position.reset();
    o.led_dac = c.dac1.code();
    o.ext_dac = c.dac2.code();
    o.ext_enable = c.driven_high(pins::ExtEnable);
    o.ext_path = c.driven_high(pins::ExtPath);
    o.led_on_line = c.driven_low(pins::LedOnLine);
    o.fan_request = c.image->led.prev_Fan_RQ;
    return o;
}

board::host::UsartModel& BackendMachine::usart1() { return chip_->usart; }

// Instantiated here because Chip is complete in this file, while the header just declares it.
template class ChipMachine<BackendMachine, backend::Backend>;

} // namespace sim
