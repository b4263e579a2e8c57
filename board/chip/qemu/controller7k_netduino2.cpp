// controller7k on the emulated netduino2: the real image, its six USARTs
// sending by interrupt, the parts the machine lacks absent (no EEPROM, so the
// image takes its defaults).
#include "controller7k.hpp"
#include "cortex_m/ctl_chip.hpp"
#include "cortex_m/startup.hpp"
#include "images/chip_board.hpp"
#include "periph/stm32f2/usart.hpp"
#include "qemu/absent.hpp"
#ifdef QV_LINE_LATENCY
#include "qemu/line_latency.hpp"
#endif

namespace {

using board::chip::stm32f2::kUsartWiring;
using board::chip::stm32f2::UsartIrqTx;

struct Netduino2Controller7k {
    board::chip::ChipCtl ctl{{.core_hz = board::chip::core_clock_hz(), .ms_per_tick = 1}};
    board::chip::qemu::AbsentGpio gpio;
    UsartIrqTx usart[6]{{ctl, kUsartWiring[0]}, {ctl, kUsartWiring[1]}, {ctl, kUsartWiring[2]},
                        {ctl, kUsartWiring[3]}, {ctl, kUsartWiring[4]}, {ctl, kUsartWiring[5]}};
    board::chip::qemu::AbsentSpi spi1;
    board::chip::qemu::AbsentAdc adc3;
    board::chip::qemu::AbsentTimer tim4;
    board::chip::qemu::AbsentUsb usb;
#ifdef QV_LINE_LATENCY
    board::chip::qemu::LineLatencyProbe v24{ctl, usart[1], board::chip::core_clock_hz()};
#else
    board::Usart& v24 = usart[1];
#endif
    controller7k::Controller7k image{
        controller7k::Hardware{ctl,
                               gpio,
                               {&usart[0], &v24, &usart[2], &usart[3], &usart[4], &usart[5]},
                               spi1,
                               adc3,
                               tim4,
                               usb}};

    // The real board's priorities, so the emulator runs its handlers nested
    // as the chip does.
    Netduino2Controller7k() {
        board::chip::set_priorities(ctl, board::chip::boards::kController7kPriorities);
    }
};

// The one instance of the board and its image; its constructor runs with
// the other static objects, before main.
Netduino2Controller7k board_and_image;

} // namespace

int main() {
    board_and_image.ctl.run_reset(&controller7k::Controller7k::reset_entry, &board_and_image.image,
                                  __handler_stack_top);
}
