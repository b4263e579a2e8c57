// pod7k on its STM32F205: the controller link on USART3 sending by DMA, the
// display on SPI2 (transmit only), the backlight on TIM4 channel 3.
#include "pod7k/pod7k.hpp"
#include "chip_board.hpp"
#include "cortex_m/startup.hpp"
#include "periph/shared/af_gpio.hpp"
#include "periph/shared/pwm_timer.hpp"
#include "periph/stm32f2/spi_dma.hpp"
#include "periph/stm32f2/usart.hpp"
#include "regs/stm32f2/gpio.hpp"
#include "regs/stm32f2/rcc.hpp"
#include "regs/stm32f2/spi.hpp"
#include "regs/stm32f2/tim.hpp"

namespace {

using namespace board::chip;
using namespace board::chip::stm32f2;
using namespace board::ports;

GpioAfRegs* const kPorts[kGpioPorts] = {&gpio(0), &gpio(1), &gpio(2), &gpio(3), &gpio(4),
                                        &gpio(5), &gpio(6), &gpio(7), &gpio(8)};

void enable_clocks() {
    auto& r = rcc_regs();
    enable(r.AHB1ENR, 0x1FFu | rcc::AHB1ENR_DMA1EN); // GPIOA to GPIOI
    enable(r.APB1ENR, (1u << 2) | (1u << 14));       // TIM4, SPI2
}

struct Pod7kBoard {
    ChipCtl ctl{{.core_hz = core_clock_hz(), .ms_per_tick = 1}};
    AfGpio gpio{kPorts, boards::kPod7kPins};
    UsartDma usart3{ctl, kUsartWiring[2]};
    // Mode 0 (clock idles low, data on the first edge), APB1 / 256.
    DmaSpi spi2{stm32f2::spi2(), {256, false, false}, DmaStream{dma1(), 4, 0}, nullptr};
    ChipPwmTimer tim4{stm32f2::tim4()};
    pod7k::Pod7k image{pod7k::Hardware{ctl, gpio, usart3, spi2, tim4}};

    Pod7kBoard() {
        enable_clocks();
        gpio.apply_table();
        set_priorities(ctl, boards::kPod7kPriorities);
    }
};

Pod7kBoard board_and_image;

} // namespace

int main() { run_image(board_and_image.ctl, board_and_image.image); }
