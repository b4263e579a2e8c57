// What each board wires where: the pin multiplexing table its start-up
// applies, its interrupt priorities and the controllers' USB core. Plain
// data, so the host tests read the very tables the images are built with.
#pragma once
#include <cstdint>
#include <span>

#include "board/periph.hpp"
#include "periph/shared/af_gpio.hpp"
#include "periph/stm32f103/pin_gpio.hpp"
#include "periph/stm32f2/otg_device.hpp"

namespace board::chip::boards {

using namespace board::ports;

// STM32F2 alternate functions.
inline constexpr std::uint8_t kAfSystem = 0, kAfTim3to5 = 2, kAfSpi1to2 = 5, kAfSpi3 = 6,
                              kAfUsart1to3 = 7, kAfUart4to6 = 8, kAfOtgHs = 12;
inline constexpr std::uint8_t kAnalog = AltPin::kAnalog;

// controller7k: six USARTs, the EEPROM's SPI1 (PA4, its chip select, is the
// software's), the USB device on the HS core's full-speed transceiver, the
// crystal on MCO1 and ADC3's two temperature inputs.
inline constexpr AltPin kController7kPins[] = {
    {PB(6), kAfUsart1to3}, {PB(7), kAfUsart1to3, true}, // USART1, channel A
    {PD(5), kAfUsart1to3}, {PD(6), kAfUsart1to3, true}, // USART2, V24
    {PD(8), kAfUsart1to3}, {PD(9), kAfUsart1to3, true}, // USART3, pod
    {PC(10), kAfUart4to6}, {PC(11), kAfUart4to6, true}, // UART4, channel C
    {PC(12), kAfUart4to6}, {PD(2), kAfUart4to6, true},  // UART5, channel D
    {PG(14), kAfUart4to6}, {PG(9), kAfUart4to6, true},  // USART6, channel B
    {PA(5), kAfSpi1to2},   {PA(6), kAfSpi1to2, true},   // SPI1 clock, data in
    {PA(7), kAfSpi1to2},                                // SPI1 data out
    {PB(13), kAfOtgHs},    {PB(14), kAfOtgHs},          // USB VBUS, D-
    {PB(15), kAfOtgHs},                                 // USB D+
    {PA(8), kAfSystem},                                 // MCO1
    {PC(0), kAnalog},      {PC(1), kAnalog},            // ADC3 inputs 10, 11
};

// controller5x: V24 on USART2 and the pod on USART3, SPI3 for the EEPROM and
// the potentiometers, the USB device as controller7k has it, TIM3's four
// PWM outputs and ADC3's fourteen inputs. The parallel DAC on port G and
// the chip selects are plain outputs.
inline constexpr AltPin kController5xPins[] = {
    {PD(5), kAfUsart1to3},  {PD(6), kAfUsart1to3, true},  // USART2, V24
    {PB(10), kAfUsart1to3}, {PB(11), kAfUsart1to3, true}, // USART3, pod
    {PB(3), kAfSpi3},       {PB(4), kAfSpi3, true},       // SPI3 clock, data in
    {PC(12), kAfSpi3},                                    // SPI3 data out
    {PB(13), kAfOtgHs},     {PB(14), kAfOtgHs},
    {PB(15), kAfOtgHs},                          // USB
    {PC(6), kAfTim3to5},    {PC(7), kAfTim3to5}, // TIM3 channels 1, 2
    {PC(8), kAfTim3to5},    {PC(9), kAfTim3to5}, // TIM3 channels 3, 4
    {PA(0), kAnalog},       {PA(1), kAnalog},
    {PA(2), kAnalog}, // ADC3 0..2
    {PA(3), kAnalog},       {PF(6), kAnalog},
    {PF(7), kAnalog}, // 3..5
    {PF(8), kAnalog},       {PF(9), kAnalog},
    {PF(10), kAnalog}, // 6..8
    {PF(3), kAnalog},       {PC(0), kAnalog},
    {PC(1), kAnalog},                         // 9..11
    {PF(4), kAnalog},       {PF(5), kAnalog}, // 14, 15
};

// pod7k: the display's SPI2 (it only sends), the backlight on TIM4 channel 3,
// the link on USART3.
inline constexpr AltPin kPod7kPins[] = {
    {PB(13), kAfSpi1to2},   {PB(15), kAfSpi1to2},         // SPI2 clock, data out
    {PD(14), kAfTim3to5},                                 // TIM4 channel 3
    {PB(10), kAfUsart1to3}, {PB(11), kAfUsart1to3, true}, // USART3
};

// backend (STM32F373): the link on USART1, the potentiometer's SPI1 clock
// and data, the analogue input and the two DAC outputs.
inline constexpr AltPin kBackendPins[] = {
    {PA(9), 7},       {PA(10), 7, true}, // USART1
    {PA(5), 5},       {PF(6), 5},        // SPI1 clock, data out
    {PA(0), kAnalog},                    // ADC1 input 0
    {PA(4), kAnalog}, {PA(6), kAnalog},  // DAC1 and DAC2 channel 1
};

// pod5x (STM32F103): the backlight (TIM3 channel 3) and the link's transmit
// line driven by their peripheral, the link's receive line an input.
inline constexpr stm32f103::AltPin kPod5xPins[] = {
    {PB(0), stm32f103::AltPin::output},
    {PA(9), stm32f103::AltPin::output},
    {PA(10), stm32f103::AltPin::input},
};

// True when no pin of `table` appears twice.
template <class Alt>
constexpr bool each_pin_once(std::span<const Alt> table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j)
            if (table[i].pin == table[j].pin) return false;
    return true;
}
static_assert(each_pin_once<AltPin>(kController7kPins));
static_assert(each_pin_once<AltPin>(kController5xPins));
static_assert(each_pin_once<AltPin>(kPod7kPins));
static_assert(each_pin_once<AltPin>(kBackendPins));
static_assert(each_pin_once<stm32f103::AltPin>(kPod5xPins));

// The controllers' USB device: the HS core on its built-in full-speed
// transceiver, with the six endpoints the two CDC ports need (control, two
// data pairs, two notification endpoints) and VBUS sensed on PB13.
inline constexpr stm32f2::OtgSetup kControllerUsb{6, true, 400'000};

// Interrupt numbers and the priorities the boards give them.
struct IrqPriority {
    int irq;
    std::uint8_t preemption, sub;
};
namespace irq {
inline constexpr int kUsart1 = 37, kUsart2 = 38, kUsart3 = 39, kUart4 = 52, kUart5 = 53,
                     kUsart6 = 71;
inline constexpr int kTim5 = 50, kOtgHs = 77, kAdc1 = 18, kExti15to10 = 40, kWwdg = 0;
} // namespace irq

inline constexpr IrqPriority kController7kPriorities[] = {
    {irq::kUsart1, 6, 0}, {irq::kUsart2, 6, 0}, {irq::kUsart3, 6, 0}, {irq::kUart4, 6, 0},
    {irq::kUart5, 6, 0},  {irq::kUsart6, 6, 0}, {irq::kOtgHs, 6, 1},  {irq::kTim5, 5, 0},
};
inline constexpr IrqPriority kController5xPriorities[] = {
    {irq::kUsart2, 6, 0}, {irq::kUsart3, 6, 0}, {irq::kOtgHs, 6, 1}};
inline constexpr IrqPriority kPod7kPriorities[] = {{irq::kUsart3, 6, 0}};
inline constexpr IrqPriority kBackendPriorities[] = {
    {irq::kUsart1, 6, 0}, {irq::kAdc1, 4, 0}, {irq::kExti15to10, 4, 1}};
inline constexpr IrqPriority kPod5xPriorities[] = {{irq::kUsart1, 6, 0}};

} // namespace board::chip::boards
