/*
 * Runs a controller MCU together with the analogue hardware it drives. Powering on creates a Chip
 * with fresh peripheral models, potentiometers, heads and image, and powering off destroys it; the
 * EEPROM, the peers, the link settings and the applied inputs belong to the machine and are
 * connected to each new chip. Changes at the DAC, the potentiometers or the inputs lead to
 * refresh_analogue, which recomputes the heads and loads the ADC. A restart ordered by the image
 * goes through the world's event queue, so the chip is replaced outside its own call.
 */
#include "sim/machines/c5x_machine.hpp"
#include "sim/machines/chip_machine_chip.hpp"
#include "sim/machines/syslog_text.hpp"

#include <algorithm>
#include <cmath>

#include "board/host/exti_model.hpp"
#include "board/host/pwm_model.hpp"
#include "board/host/spi_model.hpp"
#include "board/host/system_model.hpp"
#include "board/host/usart_model.hpp"
#include "board5x.hpp"
#include "controller5x.hpp"
#include "sim/models/digipot.hpp"
#include "sim/models/parallel_dac.hpp"

namespace sim {

namespace pins = controller5x::pins;

namespace {
// The image's stored layout, the EEPROM part and the machine must agree on the size; a change to
// one alone stops the build.
static_assert(controller5x::nv::kSize == C5xMachine::kStoredBytes);
static_assert(C5xMachine::kEepromGeometry.size == C5xMachine::kStoredBytes);

enum Event : std::uint64_t { kRestart = 1 };
constexpr double kAdcFullScale_mV = 7000.0; // 1024 counts, 10 mV a sink-voltage unit
// First ADC position of each group; the channel number is added, so channel 2 has its sink voltage
// at 2, its sink temperature at 6 and its head temperature at 10.
constexpr int kSinkPos = 0, kSinkTempPos = 4, kHeadTempPos = 8, kEnvPos = 12;
} // namespace

// The system memory of this chip and the words the image looks at there.
constexpr board::host::SystemLayout kSystemLayout{
    pins::kSysBootloaderVector, C5xMachine::kBootloaderEntry, pins::kSysBootloaderVersion,
    C5xMachine::kBootloaderVersion, pins::kLastRamWord};

// What loses its state with the power. Members are initialised in declaration order, so ctl and
// gpio must stay ahead of the models that take them, and the image stays last so that it is
// destroyed first.
struct C5xMachine::Chip {
    explicit Chip(C5xMachine& m)
        : ctl(m.world_.clock()), usart{{{ctl, m.world_.clock()}, {ctl, m.world_.clock()}}},
          spi(m.world_.clock()), usb(ctl, m.world_.clock()), exti(ctl, gpio),
          core(
              ctl, kSystemLayout,
              [&m] {
                  ++m.restarts_;
                  // Restarting right here would destroy the system model, and this callback with
                  // it, while it is still executing. An event with no delay puts the restart off
                  // until the callback has returned.
                  m.world_.clock().schedule_in(0, m, kRestart);
              },
              [&m] { m.bootloader_ = true; }),
          dac(gpio, pins::DacPort, [&m] { m.refresh_analogue(); }),
          pot_bus{
              {DigipotOnByteBus{pots[0]}, DigipotOnByteBus{pots[1]}, DigipotOnByteBus{pots[2]}}},
          heads{{LedHead{m.world_.clock(), head_constants()},
                 LedHead{m.world_.clock(), head_constants()},
                 LedHead{m.world_.clock(), head_constants()}}} {
        // The EEPROM belongs to the machine and outlives the chip, so each new SPI model has to be
        // given it again.
        spi.attach(*m.eeprom_, gpio, pins::EepromSelect);
        for (int ch = 0; ch < kChannels; ++ch) {
            heads[ch].set_selection(1);
            // A callback that comes before chip_ is set ends at the check in refresh_analogue.
            pots[ch].listen([&m](std::uint8_t) { m.refresh_analogue(); });
            spi.attach(pot_bus[ch], gpio, pins::DigipotSelect[ch]);
        }
        // refresh_analogue reads the enable lines as well as the codes, so the DAC model is given
        // these pins too.
        for (const board::Pin& enable : pins::LedEnable) dac.follow(enable);
        // Joins each USART to its peer in both directions. As the links are made with the chip, a
        // peer that detach_peer removed is back after the next power-up.
        for (int n = 0; n < 2; ++n)
            links[n] =
                std::make_unique<SerialLink>(SerialEnd{usart[n].tx_lane(), usart[n]},
                                             SerialEnd{m.peers_[n]->tx_lane(), *m.peers_[n]});
        m.links_.fit(usart);
        image = std::make_unique<controller5x::Controller5x>(controller5x::Hardware{
            ctl, gpio, {&usart[0], &usart[1]}, spi, adc, pwm, usb, core, exti});
    }

    board::HostCtl ctl;
    board::host::GpioModel gpio;
    std::array<board::host::UsartModel, 2> usart;
    board::host::SpiModel spi;
    board::host::AdcModel adc;
    board::host::PwmModel pwm;
    board::host::UsbModel usb;
    board::host::ExtiModel exti;
    board::host::SystemModel core;
    ParallelDac dac;
    std::array<Digipot, kChannels> pots;
    // Built from the elements of pots, so it must stay declared after them.
    std::array<DigipotOnByteBus, kChannels> pot_bus;
    // One LED on each head, always selected: the drive has no selection lines.
    std::array<LedHead, kChannels> heads;
    std::array<std::unique_ptr<SerialLink>, 2> links;
    std::unique_ptr<controller5x::Controller5x> image;
};

// The initialiser reads options_, not the parameter, which has been moved from by then; options_
// must therefore stay declared before eeprom_. The machine starts unpowered.
C5xMachine::C5xMachine(World& world, C5xOptions options)
    : ChipMachine(world), options_(std::move(options)),
      eeprom_(options_.eeprom_file.empty()
                  ? std::make_unique<Eeprom>(world_.clock(), Eeprom::kDefaultWriteCycle,
                                             kEepromGeometry)
                  : std::make_unique<Eeprom>(world_.clock(), options_.eeprom_file,
                                             Eeprom::kDefaultWriteCycle, kEepromGeometry)) {
    // The peers must exist before the first power_on, since Chip's constructor dereferences them.
    for (auto& p : peers_) p = std::make_unique<Peer>(world_.clock());
}

C5xMachine::~C5xMachine() {
    power_off();
    // Drops a restart that is still queued, which would otherwise reach a destroyed machine.
    world_.clock().forget(*this);
}

// The chip is wired, given its inputs and offered the USB cable before the reset starts the image.
// A call while powered does nothing, so it doesn't restart a halted MCU.
void C5xMachine::power_on() {
    if (chip_) return;
    eeprom_->power_on();
    bootloader_ = false;
    chip_ = std::make_unique<Chip>(*this);
    world_.add_mcu(chip_->ctl, "controller5x");
    apply_inputs();
    // The cable is plugged in unless a test pulled it; the host enumerates
    // once the device connects.
    links_.plug_in(chip_->usb);
    chip_->ctl.reset(&controller5x::Controller5x::reset_entry, chip_->image.get());
}

// Leaves bootloader_ as it is: in_bootloader keeps its answer until the next power_on clears it.
void C5xMachine::power_off() {
    if (!chip_) return;
    eeprom_->power_off();
    drop_chip();
}

void C5xMachine::on_event(std::uint64_t arg) {
    if (arg != kRestart) return;
    // The old chip still exists during this first call, so an owner can let go of it. References
    // from adc, usb or serial_end must be fetched again after the second call.
    if (restart_listener_) restart_listener_(false);
    power_cycle();
    if (restart_listener_) restart_listener_(true);
}

bool C5xMachine::serving() const { return chip_ && chip_->image->hk.serving; }

// The image clears a block's bit before it sends the block, so a block on
// the bus or in the chip's write cycle shows only at the chip.
bool C5xMachine::writes_pending() const {
    // Asked before the chip check, so a write cycle in the EEPROM counts even when the MCU has no
    // power.
    if (eeprom_->busy()) return true;
    if (!chip_) return false;
    return chip_->image->nv.spi_blocks_TX != 0 || !chip_->gpio.output_level(pins::EepromSelect);
}

void C5xMachine::apply_inputs() {
    // Bit n of the straps sets coding pin n: 5 drives pins 0 and 2 high and pin 1 low. New straps
    // take effect at the next power_on, as their setter just stores them.
    for (int n = 0; n < 3; ++n)
        chip_->gpio.drive_input(pins::Coding(n), (options_.coding_straps >> n) & 1u);
    chip_->exti.drive_input(pins::TriggerIn, trigger_level_);
    refresh_analogue();
}

LedHeadConstants C5xMachine::head_constants() {
    LedHeadConstants k;
    k.conduction_code = 20;
    k.knee_mV.fill(3000.0);
    return k;
}

// A 10-bit converter: a very cold sensor reads full scale, 1023.
std::uint16_t C5xMachine::thermistor_reading(double celsius) {
    // A divider of 0.5 gives 512; one close to 1 would round to 1024, which doesn't fit in 10
    // bits, hence the limit.
    return static_cast<std::uint16_t>(
        std::min(1023L, std::lround(1024.0 * LedHead::thermistor_divider(celsius))));
}

// Reads 0 without power. The channel number is not checked and must be 0 to 2; the same holds for
// sink_mV.
double C5xMachine::led_current_mA(int ch) const {
    return chip_ ? chip_->heads[static_cast<std::size_t>(ch)].current_mA() : 0.0;
}

double C5xMachine::sink_mV(int ch) const {
    return chip_ ? chip_->heads[static_cast<std::size_t>(ch)].sink_mV() : 0.0;
}

// Recomputes the three channels from the current pins, codes, wipers and held values, whichever of
// them changed. The head must get its drive, code and wiper before sink_mV is read, or the ADC
// would show the previous state.
void C5xMachine::refresh_analogue() {
    if (!chip_) return;
    board::host::AdcModel& adc = chip_->adc;
    const double ambient = chip_->heads[0].constants().ambient_C;
    for (int ch = 0; ch < kChannels; ++ch) {
        LedHead& head = chip_->heads[static_cast<std::size_t>(ch)];
        head.set_drive(!chip_->gpio.output_level(pins::LedEnable[ch])); // enable is low active
        head.set_dac_code(chip_->dac.code(ch));
        head.set_wiper(chip_->pots[static_cast<std::size_t>(ch)].wiper());
        // 3500 mV gives 3500 * 1024 / 7000 = 512 counts; 7000 mV would give 1024 and is limited to
        // 1023.
        const auto counts = static_cast<std::uint16_t>(
            std::min(1023.0, std::floor(sink_mV(ch) * 1024.0 / kAdcFullScale_mV)));
        // A held reading replaces the computed one as it stands, without the limit to 1023.
        adc.set_input(static_cast<std::size_t>(kSinkPos + ch),
                      held_sink_[static_cast<std::size_t>(ch)].value_or(counts));
        const auto& t = temps_[static_cast<std::size_t>(ch)];
        adc.set_input(static_cast<std::size_t>(kSinkTempPos + ch),
                      thermistor_reading(t[0].value_or(ambient)));
        adc.set_input(static_cast<std::size_t>(kHeadTempPos + ch),
                      thermistor_reading(t[1].value_or(ambient)));
    }
    // The order is crossed: environment sensor 0 feeds position 13 and sensor 1 feeds position 12.
    adc.set_input(kEnvPos + 1, thermistor_reading(env_temps_[0].value_or(ambient)));
    adc.set_input(kEnvPos, thermistor_reading(env_temps_[1].value_or(ambient)));
}

void C5xMachine::set_trigger_input(bool high) {
    trigger_level_ = high;
    if (chip_) chip_->exti.drive_input(pins::TriggerIn, high);
}

void C5xMachine::set_temperature(int ch, Sensor s, std::optional<double> celsius) {
    // Slot 0 is the sink and slot 1 the head, the order in which refresh_analogue reads them. The
    // value is kept without power and used at the next start.
    temps_[static_cast<std::size_t>(ch)][s == Sensor::sink ? 0 : 1] = celsius;
    refresh_analogue();
}

void C5xMachine::set_environment_temperature(int sensor, std::optional<double> celsius) {
    env_temps_[static_cast<std::size_t>(sensor)] = celsius;
    refresh_analogue();
}

void C5xMachine::hold_sink_reading(int ch, std::optional<std::uint16_t> counts) {
    held_sink_[static_cast<std::size_t>(ch)] = counts;
    refresh_analogue();
}

// Dereferences chip_ unchecked, so it needs power. PWM outputs count from 1: channel 0 reads
// output 1.
C5xMachine::ChannelOutputs C5xMachine::channel(int ch) const {
    const Chip& c = *chip_;
    return ChannelOutputs{!c.gpio.output_level(pins::LedEnable[ch]), c.dac.code(ch),
                          c.pwm.duty_percent(static_cast<std::uint8_t>(ch + 1)),
                          c.pots[static_cast<std::size_t>(ch)].last_written()};
}

bool C5xMachine::fan() const { return chip_ && chip_->gpio.output_level(pins::FanOut); }

// Null also when there is no power, so null alone doesn't show that the MCU is running.
const char* C5xMachine::halt_reason() const {
    return chip_ && chip_->ctl.halted() ? chip_->ctl.halt_reason() : nullptr;
}

board::host::AdcModel& C5xMachine::adc() { return chip_->adc; }
board::host::UsbModel& C5xMachine::usb() { return chip_->usb; }
const board::host::UsbModel& C5xMachine::usb() const { return chip_->usb; }
board::host::SpiModel& C5xMachine::spi3() { return chip_->spi; }

// Both parts of the result point into the present chip's USART and are dead once it is powered off
// or restarted.
SerialEnd C5xMachine::serial_end(C5xSerial port) {
    board::host::UsartModel& u = chip_->usart[static_cast<std::size_t>(port)];
    return SerialEnd{u.tx_lane(), u};
}

void C5xMachine::line_break(C5xSerial port, Nanos duration) {
    chip_->usart[static_cast<std::size_t>(port)].receive_break(duration);
}

void C5xMachine::set_usb_plugged(bool plugged) {
    // Without a chip the wish is still recorded in links_, and power_on applies it through
    // plug_in.
    links_.set_usb_plugged(plugged, chip_ ? &chip_->usb : nullptr);
}

// Does nothing without power, and holds just for the present chip.
void C5xMachine::detach_peer(C5xSerial port) {
    if (chip_) chip_->links[static_cast<std::size_t>(port)].reset();
}

// Powers on if needed, then runs the world until serving() holds or the limit ends the wait.
bool C5xMachine::boot(Nanos limit) {
    if (!chip_) power_on();
    return run_until([this] { return serving(); }, limit);
}

std::string C5xMachine::syslog_text() const {
    return chip_ ? syslog_text_of(image().diag) : std::string{};
}

template class ChipMachine<C5xMachine, controller5x::Controller5x>;

} // namespace sim
