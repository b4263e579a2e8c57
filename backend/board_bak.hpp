// Where the module's signals are on its chip. The code says what a line is
// for; this header says where it is.
#pragma once
#include "board/periph.hpp"

namespace backend::pins {

using board::PA;
using board::PB;
using board::PC;
using board::PF;

constexpr board::Pin LedDriveDisable = PF(7); // high disables the current regulator
constexpr board::Pin LedDriveEnable = PC(15); // high enables it
// LED positions 0 to 3 of the head, low selects.
constexpr board::Pin LedSelect[4] = {PA(8), PA(3), PA(2), PA(1)};
constexpr board::Pin LedOnLine = PA(12); // driven low when the LED is switched on
constexpr board::Pin ExtEnable = PB(9);  // also the Ticker's pass square wave
constexpr board::Pin ExtPath = PB(8);
constexpr board::Pin DigipotSelect = PB(5); // potentiometer chip select, low active
constexpr board::Pin Trigger1 = PC(13);     // TTL trigger inputs, pulled down
constexpr board::Pin Trigger2 = PC(14);

// Alternate-function pins: the controller link, the potentiometer bus, the
// converters' analogue pins.
constexpr board::Pin LinkTx = PA(9);
constexpr board::Pin LinkRx = PA(10);
constexpr board::Pin SpiClock = PA(5);
constexpr board::Pin SpiData = PF(6);
constexpr board::Pin AnalogueIn = PA(0);
constexpr board::Pin LedDacOut = PA(4);
constexpr board::Pin ExtDacOut = PA(6);

// Converter channels.
constexpr std::uint8_t kThermistorFirstChannel = 4; // SDADC1 4..7: psu, sink, LED head, spare
constexpr std::uint8_t kSinkVoltsChannel = 8;       // SDADC2
constexpr std::uint8_t kAnalogueInChannel = 0;      // ADC1

// EXTI lines of the trigger inputs and the group handler that serves them.
constexpr std::uint8_t kTrigger1Line = 13;
constexpr std::uint8_t kTrigger2Line = 14;

} // namespace backend::pins
