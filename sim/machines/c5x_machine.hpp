// One controller5x MCU on the host board, in a world it is given: the chip's
// peripherals as models, the 128-byte EEPROM and the three potentiometers on
// SPI3, the parallel DAC on port G, an LED head per channel behind the drive
// lines, the system memory with its bootloader, the trigger input on its
// interrupt line, and a peer at the far end of both serial ports. The
// EEPROM's file is the machine's stored data. A power cycle rebuilds the
// chip and the image; the EEPROM contents and what the world applies to the
// inputs survive it. A reset the firmware orders and the bootloader's
// hand-over are seen here: the first restarts the image as a power cycle
// would, the second leaves the MCU halted until one.
//
// The header names the image only by a forward declaration, so one program
// can hold machines of both controllers.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "board/host/adc_model.hpp"
#include "board/host/ctl_host.hpp"
#include "board/host/gpio_model.hpp"
#include "board/host/spi_model.hpp"
#include "board/host/usb_model.hpp"
#include "sim/event_queue.hpp"
#include "sim/machines/chip_machine.hpp"
#include "sim/machines/controller_links.hpp"
#include "sim/models/eeprom.hpp"
#include "sim/models/led_head.hpp"
#include "sim/peer.hpp"
#include "sim/wire.hpp"
#include "sim/world.hpp"

namespace controller5x {
class Controller5x;
}

namespace sim {

enum class C5xSerial : int { v24 = 0, pod = 1 };

struct C5xOptions {
    std::filesystem::path eeprom_file; // empty: the EEPROM lives in memory only
    std::uint8_t coding_straps = 0;    // PE14..PE12; 0 gives hardware code 1
};

class C5xMachine : public ChipMachine<C5xMachine, controller5x::Controller5x>,
                   private EventHandler {
  public:
    // The EEPROM chip behind SPI3 (a 1-Kbit part: 128 bytes, 16-byte pages,
    // one address byte), and the name of its file in a state directory.
    static constexpr EepromGeometry kEepromGeometry{128, 16, 1};
    static constexpr std::size_t kStoredBytes = 128;
    static constexpr const char* kStoredFile = "eeprom.bin";
    // The system memory: the bootloader's entry and its version byte (2.0).
    static constexpr std::uint32_t kBootloaderEntry = 0x1FFF0A41;
    static constexpr std::uint8_t kBootloaderVersion = 0x20;
    static constexpr int kChannels = 3;

    explicit C5xMachine(World& world, C5xOptions options = {});
    ~C5xMachine();
    C5xMachine(const C5xMachine&) = delete;
    C5xMachine& operator=(const C5xMachine&) = delete;

    void power_on();
    void power_off();
    // Restarts the image had asked for (RESET), counted since construction.
    unsigned restarts() const { return restarts_; }
    // Called with false just before and true just after such a restart, so
    // an owner can unwire and rewire what reaches into the chip.
    void on_restart(std::function<void(bool done)> listener) {
        restart_listener_ = std::move(listener);
    }
    // The controller serves lines (its Comms task has started).
    bool serving() const;
    // A stored block is marked for writing, on its way to the chip or in the
    // chip's write cycle.
    bool writes_pending() const;

    // The image's syslog ring as text, oldest first; empty while unpowered.
    std::string syslog_text() const;
    // Valid while powered.
    board::host::AdcModel& adc();
    board::host::UsbModel& usb(); // port 0 CDC A, port 1 CDC B
    const board::host::UsbModel& usb() const;
    board::host::SpiModel& spi3(); // the EEPROM's and the potentiometers' bus

    // Why the MCU stopped ("system bootloader", ...), or null while it runs.
    const char* halt_reason() const;

    Eeprom& eeprom() { return *eeprom_; }
    Peer& peer(C5xSerial port) { return *peers_[static_cast<int>(port)]; }
    SerialEnd serial_end(C5xSerial port);
    void detach_peer(C5xSerial port);

    // The faults of the link on a serial port, kept across power cycles:
    // they act where the link meets the chip, on both directions.
    LineFaults& line_faults(C5xSerial port) {
        return links_.faults(static_cast<std::size_t>(port));
    }
    // The far end holds the port's receive line low for `duration`; valid while powered.
    void line_break(C5xSerial port, Nanos duration);
    // The USB cable: pulled, the host sees the device go; plugged again, it
    // enumerates the device anew. Kept across power cycles.
    void set_usb_plugged(bool plugged);
    bool usb_plugged() const { return links_.usb_plugged(); }

    // Runs until the controller serves lines (its Comms task has started).
    bool boot(Nanos limit = 3 * kSecond);

    // ---- outputs (valid while powered)
    struct ChannelOutputs {
        bool enabled;                        // the LED enable line is active
        std::uint16_t dac;                   // the code last latched by its DAC channel
        double pwm;                          // its PWM output's duty in percent
        std::optional<std::uint8_t> digipot; // the wiper last written since power-up
    };
    ChannelOutputs channel(int ch) const;
    bool fan() const;
    // True once the image has handed the chip to the system bootloader.
    bool in_bootloader() const { return bootloader_; }
    double led_current_mA(int ch) const;
    double sink_mV(int ch) const;

    // ---- inputs the world applies; they persist across power cycles
    void set_coding_straps(std::uint8_t straps) { options_.coding_straps = straps; }
    // The level on the trigger input (PF0). A change while powered is an
    // edge whose interrupt runs at this instant; the level stays across a
    // power cycle and is low at first.
    void set_trigger_input(bool high);
    bool trigger_input() const { return trigger_level_; }
    // Holds a head's temperature sensor ("sink" or LED head) at a value;
    // nullopt gives it back to ambient.
    enum class Sensor { sink, head };
    void set_temperature(int ch, Sensor s, std::optional<double> celsius);
    void set_environment_temperature(int sensor, std::optional<double> celsius);
    // Holds a channel's sink-voltage reading (ADC counts) whatever the head does.
    void hold_sink_reading(int ch, std::optional<std::uint16_t> counts);
    // The heads: the module's LED head model with a single LED (knee 3.0 V)
    // conducting above DAC code 20. Their temperatures are ambient (25 degC)
    // unless a test holds one.
    static LedHeadConstants head_constants();

    // The ADC reading of a thermistor at a temperature (the heads' divider
    // on 10 bits).
    static std::uint16_t thermistor_reading(double celsius);

  private:
    friend class ChipMachine<C5xMachine, controller5x::Controller5x>;
    struct Chip;
    void on_event(std::uint64_t arg) override;
    void apply_inputs();
    void refresh_analogue();

    C5xOptions options_;
    std::unique_ptr<Eeprom> eeprom_;
    std::array<std::unique_ptr<Peer>, 2> peers_;
    std::array<std::array<std::optional<double>, 2>, kChannels> temps_{};
    std::array<std::optional<double>, 2> env_temps_{};
    std::array<std::optional<std::uint16_t>, kChannels> held_sink_{};
    bool trigger_level_ = false;
    ControllerLinks<2> links_;
    std::unique_ptr<Chip> chip_;
    bool bootloader_ = false;
    unsigned restarts_ = 0;
    std::function<void(bool)> restart_listener_;
};

} // namespace sim
