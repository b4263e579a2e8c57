// pod5x on its STM32F103: the controller link on USART1 sending by DMA, the
// backlight on TIM3 channel 3 and the window watchdog; the kernel ticks
// every 5 ms.
#include "pod5x/pod5x.hpp"
#include "chip_board.hpp"
#include "cortex_m/startup.hpp"
#include "periph/shared/pwm_timer.hpp"
#include "periph/stm32f103/pin_gpio.hpp"
#include "periph/stm32f103/usart.hpp"
#include "periph/stm32f103/window_watchdog.hpp"
#include "regs/stm32f103/gpio.hpp"
#include "regs/stm32f103/rcc.hpp"
#include "regs/stm32f103/tim.hpp"
#include "regs/stm32f103/wwdg.hpp"

namespace {

using namespace board::chip;
using namespace board::chip::stm32f103;
using namespace board::ports;

constexpr std::uint32_t kApb2Hz = 72'000'000;

GpioRegs* const kPorts[kGpioPorts] = {&gpio(0), &gpio(1), &gpio(2), &gpio(3),
                                      &gpio(4), &gpio(5), &gpio(6)};

void enable_clocks() {
    auto& r = rcc_regs();
    enable(r.AHBENR, 1u);                      // DMA1
    enable(r.APB2ENR, 1u | (0x1Fu << 2));      // AFIO, GPIOA to GPIOE
    enable(r.APB1ENR, (1u << 1) | (1u << 11)); // TIM3, WWDG
}

struct Pod5xBoard {
    ChipCtl ctl{{.core_hz = core_clock_hz(), .ms_per_tick = pod5x::Variant::tick_time}};
    PinGpio gpio{kPorts, boards::kPod5xPins};
    stm32f103::Usart usart1{ctl, kChannelUsartWiring[0], kApb2Hz};
    ChipPwmTimer tim3{stm32f103::tim3()};
    WindowWatchdog wwdg{stm32f103::wwdg(), rcc_csr()};
    pod5x::Pod5x image{pod5x::Hardware{ctl, gpio, usart1, tim3, wwdg}};

    Pod5xBoard() {
        enable_clocks();
        gpio.apply_table();
        set_priorities(ctl, boards::kPod5xPriorities);
        route_irq<&WindowWatchdog::irq>(ctl, boards::irq::kWwdg, wwdg);
    }
};

Pod5xBoard board_and_image;

} // namespace

int main() { run_image(board_and_image.ctl, board_and_image.image); }
