// controller7k on its STM32F205: the six USARTs sending by DMA, the EEPROM
// on SPI1, the temperatures on ADC3, the positioners' clock on TIM4 and the
// USB device on the HS core's full-speed transceiver; the crystal's clock on
// MCO1.
#include "controller7k.hpp"
#include "chip_board.hpp"
#include "cortex_m/startup.hpp"
#include "periph/shared/af_gpio.hpp"
#include "periph/shared/update_timer.hpp"
#include "periph/stm32f2/adc_scan.hpp"
#include "periph/stm32f2/otg_device.hpp"
#include "periph/stm32f2/spi_dma.hpp"
#include "periph/stm32f2/usart.hpp"
#include "regs/stm32f2/adc.hpp"
#include "regs/stm32f2/gpio.hpp"
#include "regs/stm32f2/rcc.hpp"
#include "regs/stm32f2/spi.hpp"
#include "regs/stm32f2/tim.hpp"

namespace {

using namespace board::chip;
using namespace board::chip::stm32f2;
using namespace board::ports;

constexpr std::uint8_t kAdcChannels[] = {10, 11};

GpioAfRegs* const kPorts[kGpioPorts] = {&gpio(0), &gpio(1), &gpio(2), &gpio(3), &gpio(4),
                                        &gpio(5), &gpio(6), &gpio(7), &gpio(8)};
const DmaStream kSpi1Rx{dma2(), 2, 3};

void enable_clocks() {
    auto& r = rcc_regs();
    enable(r.AHB1ENR, 0x1FFu | rcc::AHB1ENR_DMA1EN | rcc::AHB1ENR_DMA2EN | // GPIOA to GPIOI
                          rcc::AHB1ENR_OTGHSEN);
    enable(r.APB1ENR, (1u << 2) | (1u << 3));                // TIM4, TIM5
    enable(r.APB2ENR, (1u << 10) | (1u << 12) | (1u << 14)); // ADC3, SPI1, SYSCFG
    r.CFGR = (r.CFGR & ~rcc::CFGR_MCO1_MASK) | rcc::CFGR_MCO1_HSE;
}

struct Controller7kBoard {
    ChipCtl ctl{{.core_hz = core_clock_hz(), .ms_per_tick = 1}};
    AfGpio gpio{kPorts, boards::kController7kPins};
    UsartDma usart[6]{{ctl, kUsartWiring[0]}, {ctl, kUsartWiring[1]}, {ctl, kUsartWiring[2]},
                      {ctl, kUsartWiring[3]}, {ctl, kUsartWiring[4]}, {ctl, kUsartWiring[5]}};
    // Mode 0, APB2 / 256.
    DmaSpi spi1{stm32f2::spi1(), {256, false, false}, DmaStream{dma2(), 3, 3}, &kSpi1Rx};
    ScanAdc adc3{
        stm32f2::adc3(), {kAdcChannels, AdcResolution::bits12, 3}, DmaStream{dma2(), 0, 2}};
    // The stepper clock: TIM4 the time base, TIM5 counting its updates.
    UpdateTimer tim4{stm32f2::tim4(), stm32f2::tim5(), stm32f2::kTim5TriggerTim4};
    OtgDevice usb{otg_hs(), boards::kControllerUsb};
    controller7k::Controller7k image{
        controller7k::Hardware{ctl,
                               gpio,
                               {&usart[0], &usart[1], &usart[2], &usart[3], &usart[4], &usart[5]},
                               spi1,
                               adc3,
                               tim4,
                               usb}};

    Controller7kBoard() {
        enable_clocks();
        gpio.apply_table();
        set_priorities(ctl, boards::kController7kPriorities);
        route_irq<&UpdateTimer::irq>(ctl, boards::irq::kTim5, tim4);
        route_irq<&OtgDevice::irq>(ctl, boards::irq::kOtgHs, usb);
    }
};

Controller7kBoard board_and_image;

} // namespace

int main() { run_image(board_and_image.ctl, board_and_image.image); }
