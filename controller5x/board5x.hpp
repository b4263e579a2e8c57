// Where controller5x's signals are on its chip. Every switch line is active
// low unless its comment says otherwise.
#pragma once
#include <cstdint>

#include "board/periph.hpp"

namespace controller5x::pins {

using namespace board::ports;

// SPI3 carries the EEPROM and the three potentiometers; each has a chip
// select on port E (the chip-select set: bits 8 to 11).
constexpr board::Pin EepromSelect = PE(11);
constexpr board::Pin DigipotSelect[3] = {PE(10), PE(9), PE(8)};

// Per channel A, B, C.
constexpr board::Pin LedEnable[3] = {PD(14), PD(13), PD(12)};
constexpr board::Pin LedSupplyEnable[3] = {PA(8), PB(7), PB(6)};
constexpr board::Pin AnaloguePullup[3] = {PE(4), PE(3), PE(2)};
// PF3 to PF10 are ADC3 inputs.
constexpr board::Pin TriggerOut[3] = {PF(11), PF(12), PF(13)}; // high = active
constexpr board::Pin TtlOut = PF(15);                          // the T output, high = active
constexpr board::Pin TriggerIn = PF(0);                        // high = LEDs on

// The parallel DAC on port G: bits 0..9 code, 10 and 11 strobes, 12 and 13
// the channel address, 14 and 15 held high.
constexpr char DacPort = 'G';

constexpr board::Pin FanOut = PB(12); // high = fan on
constexpr board::Pin PodSupply = PD(10);

// Hardware coding straps PE12..PE14 (port G belongs to the DAC); they give
// the hardware code less one.
constexpr board::Pin Coding(int n) { return PE(static_cast<std::uint8_t>(12 + n)); }

// Pins the system bootloader listens on.
constexpr board::Pin Usart1Rx = PA(10);
constexpr board::Pin Usart3Rx[2] = {PB(11), PC(11)};
constexpr board::Pin CanRx = PB(5);
constexpr board::Pin UsbData[2] = {PA(11), PA(12)};

// System memory of the chip: the bootloader's reset vector and its version byte.
constexpr std::uint32_t kSysBootloaderVector = 0x1FFF0004;
constexpr std::uint32_t kSysBootloaderVersion = 0x1FFF77DE;
constexpr std::uint32_t kLastRamWord = 0x2001FFFC;

// ADC3 inputs in scan order (14 positions).
constexpr std::uint8_t kAdcScan[14] = {2, 1, 0, 3, 7, 6, 5, 8, 15, 14, 9, 4, 10, 11};

} // namespace controller5x::pins
