// Where controller7k's signals are on its chip. The code says what a pin is
// for; this header says where it is.
#pragma once
#include "board/periph.hpp"

namespace controller7k::pins {

using namespace board::ports;

constexpr board::Pin StartupBusy = PB(10); // high until start-up is complete
constexpr board::Pin EepromSelect = PA(4); // SPI1 chip select, low active
constexpr board::Pin FanOut = PB(12);      // high = fan on
constexpr board::Pin TestOut = PF(2);      // Ticker pass toggle
constexpr board::Pin TtlOut = PF(15);      // the controller's TTL output line
constexpr board::Pin MotorSupply = PF(5);  // on while any positioner driver is wanted

// Switched supplies: switch outputs are low active, fault inputs read low on a fault.
constexpr board::Pin PodSupply = PD(10);
constexpr board::Pin PodFault = PD(11);
constexpr board::Pin PodTx = PD(8); // pod port transmit pin, held low while unpowered
constexpr board::Pin TtlSupply = PG(13);
constexpr board::Pin TtlFault = PG(11);
constexpr board::Pin UsbFsSupply = PA(10);
constexpr board::Pin UsbFsFault = PB(5);

// Hardware coding straps PG0..PG7; PG2..PG0 give the hardware code.
constexpr board::Pin Coding(int n) { return PG(static_cast<std::uint8_t>(n)); }

// Channel module reset lines (held low in reset) and their companions.
constexpr board::Pin ModuleReset[4] = {PF(8), PF(10), PF(12), PF(14)};
constexpr board::Pin ModuleBoot[4] = {PF(9), PF(11), PF(13), PF(15)};

// Positioners A to D.
struct MotorWiring {
    char coil_port;
    std::uint16_t phase[4];
    std::uint16_t keep_mask;
    board::Pin enable;
    board::Pin vane;
};
constexpr MotorWiring Motor[4] = {
    {'D', {0x5000, 0x6000, 0xA000, 0x9000}, 0x0FFF, PE(0), PE(4)},
    {'C', {0x0140, 0x0180, 0x0280, 0x0240}, 0xFC3F, PE(1), PE(6)},
    {'E', {0x2200, 0x2800, 0x4800, 0x4200}, 0x95FF, PE(2), PC(13)},
    {'A', {0x0005, 0x0006, 0x000A, 0x0009}, 0xFFF0, PE(3), PE(5)},
};

} // namespace controller7k::pins
