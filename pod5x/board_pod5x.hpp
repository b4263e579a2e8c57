// Where pod5x's signals are on its chip (the keys' pins are in the key table).
#pragma once
#include "board/periph.hpp"
#include "pod_common/hw_straps.hpp"

namespace pod5x::pins {

// Hardware-version straps, inputs with pull-ups; a fitted strap reads low.
constexpr board::Pin HwStrap[pod::kStraps] = {board::PC(0), board::PC(1), board::PC(2),
                                              board::PC(3)};

// The display's 8-bit parallel bus: data on PD0 to PD7, a write strobe and
// a read strobe (both low active), the command/data line (low = command),
// the chip select (low active) and the reset line (low active).
constexpr char kDispDataPort = 'D';
constexpr std::uint16_t kDispDataMask = 0x00FF;
constexpr board::Pin DispData[8] = {board::PD(0), board::PD(1), board::PD(2), board::PD(3),
                                    board::PD(4), board::PD(5), board::PD(6), board::PD(7)};
constexpr board::Pin DispWrite = board::PD(8);
constexpr board::Pin DispRead = board::PD(9);
constexpr board::Pin DispCommandData = board::PD(10);
constexpr board::Pin DispSelect = board::PD(11);
constexpr board::Pin DispReset = board::PD(12);
// TIM3 channel 3 drives the backlight.
constexpr board::Pin Backlight = board::PB(0);
constexpr std::uint8_t kBacklightChannel = 3;
constexpr std::uint32_t kTim3ClockHz = 36'000'000;
// USART1 to the controller.
constexpr board::Pin LinkTx = board::PA(9);
constexpr board::Pin LinkRx = board::PA(10);

} // namespace pod5x::pins
