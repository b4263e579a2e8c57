// The backend module on its STM32F373: the controller link on USART1
// sending by DMA, the LED current reference and the Ext output on the DACs,
// the head's measurements on SDADC1 and SDADC2 by DMA2, the analogue input
// on ADC1, the LED-select word on SPI1 and the trigger inputs on EXTI lines
// 13 and 14.
#include "backend/backend.hpp"
#include "chip_board.hpp"
#include "cortex_m/startup.hpp"
#include "periph/shared/af_gpio.hpp"
#include "periph/stm32f373/adc_continuous.hpp"
#include "periph/stm32f373/dac_channel.hpp"
#include "periph/stm32f373/sdadc_dma.hpp"
#include "periph/stm32f373/spi_word.hpp"
#include "periph/stm32f373/usart.hpp"
#include "regs/stm32f373/adc.hpp"
#include "regs/stm32f373/dac.hpp"
#include "regs/stm32f373/dma.hpp"
#include "regs/stm32f373/exti.hpp"
#include "regs/stm32f373/gpio.hpp"
#include "regs/stm32f373/pwr.hpp"
#include "regs/stm32f373/rcc.hpp"
#include "regs/stm32f373/sdadc.hpp"
#include "regs/stm32f373/spi.hpp"

namespace {

using namespace board::chip;
using namespace board::chip::stm32f373;
using namespace board::ports;

constexpr std::uint8_t kSample55Cycles = 5;
constexpr std::uint32_t kApb2Hz = 72'000'000;

GpioAfRegs* const kPorts[kGpioPorts] = {&gpio(0), &gpio(1), &gpio(2), &gpio(3), &gpio(4), &gpio(5)};

void enable_clocks() {
    auto& r = rcc_regs();
    enable(r.AHBENR, 0x3u | (0x3Fu << 17));                  // DMA1, DMA2, GPIOA to GPIOF
    enable(r.APB1ENR, (1u << 26) | (1u << 28) | (1u << 29)); // DAC2, PWR, DAC1
    enable(r.APB2ENR, 1u | (1u << 9) | (1u << 12) | (1u << 24) |
                          (1u << 25)); // SYSCFG, ADC1, SPI1, SDADC1, SDADC2
}

struct BackendBoard {
    ChipCtl ctl{{.core_hz = core_clock_hz(), .ms_per_tick = 1}};
    AfGpio gpio{kPorts, boards::kBackendPins};
    stm32f373::Usart usart1{ctl, kChannelUsartWiring[0], kApb2Hz};
    DacChannel dac1{stm32f373::dac1(), 1};
    DacChannel dac2{stm32f373::dac2(), 1};
    DmaSdadc sdadc1{stm32f373::sdadc1(), DmaChannel{dma2(), 3}, true, pwr().CR, 1};
    DmaSdadc sdadc2{stm32f373::sdadc2(), DmaChannel{dma2(), 4}, false, pwr().CR, 2};
    ChipContinuousAdc adc1{stm32f373::adc1(), kSample55Cycles};
    TxOnlySpi spi1{stm32f373::spi1()};
    ExtiLines exti{stm32f373::exti(), stm32f373::syscfg()};
    backend::Backend image{
        backend::Hardware{ctl, gpio, usart1, dac1, dac2, sdadc1, sdadc2, adc1, spi1, exti}};

    BackendBoard() {
        enable_clocks();
        gpio.apply_table();
        set_priorities(ctl, boards::kBackendPriorities);
        route_irq<&ChipContinuousAdc::irq>(ctl, boards::irq::kAdc1, adc1);
        route_exti(ctl, exti);
    }
};

BackendBoard board_and_image;

} // namespace

int main() { run_image(board_and_image.ctl, board_and_image.image); }
