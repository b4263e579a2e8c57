// One controller7k MCU on the host board, in a world it is given: the chip's
// peripherals as models, the EEPROM chip, the positioner mechanisms, and a
// peer at the far end of every serial port (where an instrument or a test
// plays the host, the pod or a module). The EEPROM's file is the machine's
// stored data. A power cycle rebuilds the chip and the image; what the
// hardware keeps (EEPROM contents, where the mechanics stand, what the world
// applies to the inputs) survives it.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "board/host/adc_model.hpp"
#include "board/host/gpio_model.hpp"
#include "board/host/spi_model.hpp"
#include "board/host/timer_model.hpp"
#include "board/host/usart_model.hpp"
#include "board/host/usb_model.hpp"
#include "controller7k.hpp"
#include "sim/event_queue.hpp"
#include "sim/machines/chip_machine.hpp"
#include "sim/machines/controller_links.hpp"
#include "sim/models/eeprom.hpp"
#include "sim/models/positioner.hpp"
#include "sim/peer.hpp"
#include "sim/world.hpp"

namespace sim {

// The serial ports of the controller that a peer can stand on, in the order
// of the chip's USARTs.
enum class C7kSerial : int { chan_a = 0, v24 = 1, pod = 2, chan_c = 3, chan_d = 4, chan_b = 5 };

struct C7kOptions {
    std::filesystem::path eeprom_file; // empty: the EEPROM lives in memory only
    std::uint8_t coding_straps = 0x01; // PG7..PG0; 0x01 gives hardware code 2
};

class C7kMachine : public ChipMachine<C7kMachine, controller7k::Controller7k> {
  public:
    // The EEPROM chip behind SPI1, and the name of its file in a state directory.
    static constexpr std::size_t kStoredBytes = Eeprom::kSize;
    static constexpr const char* kStoredFile = "eeprom.bin";

    explicit C7kMachine(World& world, C7kOptions options = {});
    ~C7kMachine();
    C7kMachine(const C7kMachine&) = delete;
    C7kMachine& operator=(const C7kMachine&) = delete;

    void power_on();
    void power_off();
    // Marked pages, a page chosen for the next pass or being written, the
    // usage or system page's hold-off still running, or the chip still in
    // the write cycle of the last page sent.
    bool writes_pending() const;

    // The image's syslog ring as text, oldest first; empty while unpowered.
    std::string syslog_text() const;
    // Valid while powered.
    board::host::AdcModel& adc();
    // The USB host side: port 0 is CDC A, port 1 CDC B.
    board::host::UsbModel& usb();
    const board::host::UsbModel& usb() const;
    board::host::TimerModel& tim4();

    Eeprom& eeprom() { return *eeprom_; }
    // The positioner mechanism of channel 0 to 3 (A to D), valid while powered.
    Positioner& positioner(int channel);
    const Positioner& positioner(int channel) const;
    // Where a carriage stands (steps from the back stop); kept across power cycles.
    std::int32_t carriage(int channel) const;
    // Places a carriage by hand, powered or not.
    void place_carriage(int channel, std::int32_t steps);
    Peer& peer(C7kSerial port) { return *peers_[static_cast<int>(port)]; }
    // The chip's end of a serial port, valid while powered. An instrument
    // wires two machines with a SerialLink between their ends (after taking
    // the default peers off them), owns that link, and drops it before either
    // machine powers off.
    SerialEnd serial_end(C7kSerial port);
    // Takes the peer off a port until the next power-on, freeing the chip's
    // end for another machine.
    void detach_peer(C7kSerial port);

    // The faults of the link on a serial port, kept across power cycles:
    // they act where the link meets the chip, on both directions.
    LineFaults& line_faults(C7kSerial port) {
        return links_.faults(static_cast<std::size_t>(port));
    }
    // The far end holds the port's receive line low for `duration`; valid while powered.
    void line_break(C7kSerial port, Nanos duration);
    // The USB cable: pulled, the host sees the device go; plugged again, it
    // enumerates the device anew. Kept across power cycles.
    void set_usb_plugged(bool plugged);
    bool usb_plugged() const { return links_.usb_plugged(); }

    // Runs until the controller serves lines (its settings are in use).
    bool boot(Nanos limit = 2 * kSecond);

    // Inputs the world applies; they persist across power cycles.
    void set_coding_straps(std::uint8_t straps) { options_.coding_straps = straps; }
    void set_supply_fault(board::Pin fault_input, bool fault);

  private:
    friend class ChipMachine<C7kMachine, controller7k::Controller7k>;
    struct Chip;
    void apply_inputs();

    C7kOptions options_;
    std::unique_ptr<Eeprom> eeprom_;
    std::array<std::unique_ptr<Peer>, 6> peers_;
    std::array<std::optional<bool>, 3> supply_faults_{};
    std::array<std::int32_t, 4> carriages_{1000, 1000, 1000, 1000};
    ControllerLinks<6> links_;
    std::unique_ptr<Chip> chip_;
};

} // namespace sim
