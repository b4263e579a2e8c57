/*
 * Builds a simulated controller around a chip that exists only while powered: models of its
 * peripherals, serial links to test peers, positioners and the firmware image. power_on creates
 * the chip, adds it to the world, drives its inputs, hangs the mechanics on its pins and only then
 * resets the kernel into the image. power_off copies back what must outlast the chip and drops it.
 * The EEPROM, peers, carriage positions, supply faults and cable state belong to the machine, so
 * the next chip picks them up. Setters for these record the value first and touch the chip only if
 * there is one.
 */
#include "sim/machines/c7k_machine.hpp"
#include "sim/machines/chip_machine_chip.hpp"
#include "sim/machines/syslog_text.hpp"

#include "board7k.hpp"
#include "c7k_stored_layout.hpp"

namespace sim {

namespace pins = controller7k::pins;

namespace {
// The stored layout fills the chip exactly.
static_assert(controller7k::kEepromBytes == C7kMachine::kStoredBytes);
// The position in this table is also the index into supply_faults_, so both must keep the same
// length and order.
constexpr board::Pin kFaultInputs[3] = {pins::PodFault, pins::TtlFault, pins::UsbFsFault};
} // namespace

// Members are destroyed in reverse order, so the links go before the USART models they end on, and
// the kernel, which other models were built with, goes last.
struct C7kMachine::Chip {
    explicit Chip(C7kMachine& m)
        : ctl(m.world_.clock()), usart{{{ctl, m.world_.clock()},
                                        {ctl, m.world_.clock()},
                                        {ctl, m.world_.clock()},
                                        {ctl, m.world_.clock()},
                                        {ctl, m.world_.clock()},
                                        {ctl, m.world_.clock()}}},
          spi(m.world_.clock()), tim4(ctl, m.world_.clock()), usb(ctl, m.world_.clock()) {
        spi.attach(*m.eeprom_, gpio, pins::EepromSelect);
        // The far ends are the machine's own peers, which outlive this chip; a new chip therefore
        // gets fresh wires to the same peers.
        for (int n = 0; n < 6; ++n)
            links[n] =
                std::make_unique<SerialLink>(SerialEnd{usart[n].tx_lane(), usart[n]},
                                             SerialEnd{m.peers_[n]->tx_lane(), *m.peers_[n]});
        m.links_.fit(usart);
        // Built last because it takes the kernel and the peripheral models, which must all exist
        // by then.
        image = std::make_unique<controller7k::Controller7k>(controller7k::Hardware{
            ctl,
            gpio,
            {&usart[0], &usart[1], &usart[2], &usart[3], &usart[4], &usart[5]},
            spi,
            adc,
            tim4,
            usb});
    }

    board::HostCtl ctl;
    board::host::GpioModel gpio;
    std::array<board::host::UsartModel, 6> usart;
    board::host::SpiModel spi;
    board::host::AdcModel adc;
    board::host::TimerModel tim4;
    board::host::UsbModel usb;
    std::array<std::unique_ptr<SerialLink>, 6> links;
    std::unique_ptr<controller7k::Controller7k> image;
    // The mechanics hang on this chip's pins; torn down first.
    std::array<std::unique_ptr<Positioner>, 4> positioners;
};

// The EEPROM's file name is read from options_, not from the parameter, which has been moved from;
// options_ must stay declared before eeprom_.
C7kMachine::C7kMachine(World& world, C7kOptions options)
    : ChipMachine(world), options_(std::move(options)),
      eeprom_(options_.eeprom_file.empty()
                  ? std::make_unique<Eeprom>(world_.clock())
                  : std::make_unique<Eeprom>(world_.clock(), options_.eeprom_file)) {
    for (auto& p : peers_) p = std::make_unique<Peer>(world_.clock());
}

// Takes the chip out of the world while the peers and EEPROM it is wired to still exist; does
// nothing if already off.
C7kMachine::~C7kMachine() { power_off(); }

// Calling this on a running machine changes nothing. The inputs are driven and the positioners in
// place before the reset at the end, so the firmware starts on a complete board.
void C7kMachine::power_on() {
    if (chip_) return;
    eeprom_->power_on();
    chip_ = std::make_unique<Chip>(*this);
    world_.add_mcu(chip_->ctl, "controller7k");
    apply_inputs();
    for (int i = 0; i < 4; ++i)
        chip_->positioners[i] = std::make_unique<Positioner>(
            chip_->gpio, kPositionerWiring[static_cast<std::size_t>(i)], PositionerGeometry{},
            carriages_[static_cast<std::size_t>(i)]);
    // The cable is plugged in unless a test pulled it; the host enumerates
    // once the device connects.
    links_.plug_in(chip_->usb);
    chip_->ctl.reset(&controller7k::Controller7k::reset_entry, chip_->image.get());
}

void C7kMachine::power_off() {
    if (!chip_) return;
    eeprom_->power_off();
    // The positions must be read before drop_chip, which destroys the positioners. A carriage that
    // started at 1000 and now stands at 1200 is stored as 1200, and the next power_on builds its
    // positioner there.
    for (int i = 0; i < 4; ++i)
        carriages_[static_cast<std::size_t>(i)] = chip_->positioners[i]->position();
    drop_chip();
}

// Straps map bit n to Coding(n): 0x05 drives Coding(0) and Coding(2) high and the other six low.
// Fault inputs are active low, and a fault that was never set counts as absent, so its input is
// driven high.
void C7kMachine::apply_inputs() {
    for (int n = 0; n < 8; ++n)
        chip_->gpio.drive_input(pins::Coding(n), (options_.coding_straps >> n) & 1u);
    for (int i = 0; i < 3; ++i)
        chip_->gpio.drive_input(kFaultInputs[i], !(supply_faults_[i].value_or(false)));
}

// A pin that is not in kFaultInputs records nothing. On a running chip this drives all the inputs
// again, so coding straps changed since power-on also reach their pins here.
void C7kMachine::set_supply_fault(board::Pin fault_input, bool fault) {
    for (int i = 0; i < 3; ++i)
        if (kFaultInputs[i] == fault_input) supply_faults_[i] = fault;
    if (chip_) apply_inputs();
}

board::host::AdcModel& C7kMachine::adc() { return chip_->adc; }
board::host::UsbModel& C7kMachine::usb() { return chip_->usb; }
const board::host::UsbModel& C7kMachine::usb() const { return chip_->usb; }
board::host::TimerModel& C7kMachine::tim4() { return chip_->tim4; }

// The enum's values are the USART indexes: C7kSerial::pod is 2 and selects usart[2].
SerialEnd C7kMachine::serial_end(C7kSerial port) {
    board::host::UsartModel& u = chip_->usart[static_cast<std::size_t>(port)];
    return SerialEnd{u.tx_lane(), u};
}

void C7kMachine::line_break(C7kSerial port, Nanos duration) {
    chip_->usart[static_cast<std::size_t>(port)].receive_break(duration);
}

// The state is kept even without a chip; power_on then attaches the USB model only if the cable is
// plugged in.
void C7kMachine::set_usb_plugged(bool plugged) {
    links_.set_usb_plugged(plugged, chip_ ? &chip_->usb : nullptr);
}

// Destroys only the wire; the peer stays and is linked again at the next power_on. Without a chip
// there is nothing to detach, and the call leaves no trace for later.
void C7kMachine::detach_peer(C7kSerial port) {
    if (chip_) chip_->links[static_cast<std::size_t>(port)].reset();
}

Positioner& C7kMachine::positioner(int channel) { return *chip_->positioners[channel]; }
const Positioner& C7kMachine::positioner(int channel) const { return *chip_->positioners[channel]; }

std::int32_t C7kMachine::carriage(int channel) const {
    return chip_ ? chip_->positioners[channel]->position()
                 : carriages_[static_cast<std::size_t>(channel)];
}

// The stored value serves an unpowered machine and the next power-on; while powered, the
// positioner holds the current position and power_off overwrites the stored one.
void C7kMachine::place_carriage(int channel, std::int32_t steps) {
    carriages_[static_cast<std::size_t>(channel)] = steps;
    if (chip_) chip_->positioners[channel]->set_position(steps);
}

// The EEPROM is asked first because it can be busy without a chip. The system page's hold-off
// counts only while extended commands are allowed; the usage hold-off counts whenever it is
// nonzero.
bool C7kMachine::writes_pending() const {
    if (eeprom_->busy()) return true;
    if (!chip_) return false;
    const controller7k::NvStore& nv = chip_->image->nv;
    return controller7k::NvStore::lowest_page(nv.spi_blocks_TX) != controller7k::kNoPage ||
           nv.SPI_Tx_block != controller7k::kNoPage || nv.Usage_write_holdoff_timer != 0 ||
           (nv.extended_commands_allowed != 0 && nv.Sys_write_holdoff_timer != 0);
}

// A chip already running is not restarted. Returns false if the settings are not in use within the
// limit, counted from the current virtual time.
bool C7kMachine::boot(Nanos limit) {
    if (!chip_) power_on();
    return run_until([this] { return image().kit.settings_in_use(); }, limit);
}

std::string C7kMachine::syslog_text() const {
    return chip_ ? syslog_text_of(image().diag) : std::string{};
}

// Emits the base's chip accessors and drop_chip here, where Chip is a complete type, so that other
// sources can link to them.
template class ChipMachine<C7kMachine, controller7k::Controller7k>;

} // namespace sim
