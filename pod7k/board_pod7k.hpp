// Where pod7k's signals are on its chip (the keys' pins are in the key table).
#pragma once
#include "board/periph.hpp"

namespace pod7k::pins {

// Hardware-version straps, inputs with pull-ups; a fitted strap reads low.
constexpr board::Pin HwStrap[4] = {board::PF(0), board::PF(1), board::PF(2), board::PF(3)};

// The display: SPI2 with a chip select per chip (low active), the
// command/data line (low = command) and the reset line (low active).
constexpr board::Pin DispSck = board::PB(13);
constexpr board::Pin DispMosi = board::PB(15);
constexpr board::Pin DispSelectLeft = board::PD(10);
constexpr board::Pin DispSelectRight = board::PD(11);
constexpr board::Pin DispCommandData = board::PD(12);
constexpr board::Pin DispReset = board::PD(13);
// TIM4 channel 3 drives the backlight.
constexpr board::Pin Backlight = board::PD(14);
constexpr std::uint8_t kBacklightChannel = 3;
constexpr std::uint32_t kTim4ClockHz = 60'000'000;
// USART3 to the controller.
constexpr board::Pin LinkTx = board::PB(10);
constexpr board::Pin LinkRx = board::PB(11);

} // namespace pod7k::pins
