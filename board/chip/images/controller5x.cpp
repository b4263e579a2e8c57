// controller5x on its STM32F205: USART2 (V24) and USART3 (the pod) sending
// by DMA, the EEPROM and the potentiometers on SPI3, fourteen inputs on
// ADC3, the LED drive's PWM on TIM3, the trigger input on EXTI line 0 and the
// USB device on the HS core's full-speed transceiver, as controller7k's.
#include "controller5x.hpp"
#include "chip_board.hpp"
#include "cortex_m/core_regs.hpp"
#include "cortex_m/startup.hpp"
#include "periph/shared/af_gpio.hpp"
#include "periph/shared/pwm_timer.hpp"
#include "periph/shared/system_core.hpp"
#include "periph/stm32f2/adc_scan.hpp"
#include "periph/stm32f2/otg_device.hpp"
#include "periph/stm32f2/spi_dma.hpp"
#include "periph/stm32f2/usart.hpp"
#include "regs/stm32f2/adc.hpp"
#include "regs/stm32f2/exti.hpp"
#include "regs/stm32f2/gpio.hpp"
#include "regs/stm32f2/rcc.hpp"
#include "regs/stm32f2/spi.hpp"
#include "regs/stm32f2/tim.hpp"

namespace {

using namespace board::chip;
using namespace board::chip::stm32f2;
using namespace board::ports;

// Sink voltages, heat sinks, heads, environment: the conversion order.
constexpr std::uint8_t kAdcChannels[] = {2, 1, 0, 3, 7, 6, 5, 8, 15, 14, 9, 4, 10, 11};
constexpr std::uint8_t kSample56Cycles = 3;

GpioAfRegs* const kPorts[kGpioPorts] = {&gpio(0), &gpio(1), &gpio(2), &gpio(3), &gpio(4),
                                        &gpio(5), &gpio(6), &gpio(7), &gpio(8)};
const DmaStream kSpi3Rx{dma1(), 0, 0};

void enable_clocks() {
    auto& r = rcc_regs();
    enable(r.AHB1ENR, 0x1FFu | rcc::AHB1ENR_DMA1EN | rcc::AHB1ENR_DMA2EN | // GPIOA to GPIOI
                          rcc::AHB1ENR_OTGHSEN);
    enable(r.APB1ENR, (1u << 1) | (1u << 15));  // TIM3, SPI3
    enable(r.APB2ENR, (1u << 10) | (1u << 14)); // ADC3, SYSCFG
}

struct Controller5xBoard {
    ChipCtl ctl{{.core_hz = core_clock_hz(), .ms_per_tick = 1}};
    AfGpio gpio{kPorts, boards::kController5xPins};
    UsartDma usart2{ctl, kUsartWiring[1]};
    UsartDma usart3{ctl, kUsartWiring[2]};
    // Mode 0, APB1 / 256.
    DmaSpi spi3{stm32f2::spi3(), {256, false, false}, DmaStream{dma1(), 5, 0}, &kSpi3Rx};
    ScanAdc adc3{stm32f2::adc3(),
                 {kAdcChannels, AdcResolution::bits10, kSample56Cycles},
                 DmaStream{dma2(), 0, 2}};
    ChipPwmTimer tim3{stm32f2::tim3()};
    OtgDevice usb{otg_hs(), boards::kControllerUsb};
    CortexSystemCore core{scb().AIRCR};
    ExtiLines exti{stm32f2::exti(), stm32f2::syscfg()};
    controller5x::Controller5x image{
        controller5x::Hardware{ctl, gpio, {&usart2, &usart3}, spi3, adc3, tim3, usb, core, exti}};

    Controller5xBoard() {
        enable_clocks();
        gpio.apply_table();
        set_priorities(ctl, boards::kController5xPriorities);
        route_irq<&OtgDevice::irq>(ctl, boards::irq::kOtgHs, usb);
        route_exti(ctl, exti);
    }
};

Controller5xBoard board_and_image;

} // namespace

int main() { run_image(board_and_image.ctl, board_and_image.image); }
