// The four-channel control pod image. One instance owns every record of the
// image; on a chip it is one static object, on the host the simulator builds
// as many as it needs and every test starts from a fresh one.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "board/pwm.hpp"
#include "pod7k/CommandParser/client.hpp"
#include "pod7k/Drivers/display.hpp"
#include "pod7k/Drivers/link.hpp"
#include "pod7k/Tasks/task_pause.hpp"
#include "pod7k/Tasks/ticker.hpp"
#include "pod7k/ui/buttons.hpp"
#include "pod7k/ui/screens.hpp"
#include "pod7k/variant.hpp"
#include "velk/task_slot.hpp"

namespace pod7k {

// The chip's peripherals as this image uses them.
struct Hardware {
    board::Ctl& ctl;
    board::Gpio& gpio;
    board::Usart& usart3;
    board::Spi& spi2;      // the display
    board::PwmTimer& tim4; // the backlight
};

class Pod7k {
  public:
    explicit Pod7k(const Hardware& hw);
    Pod7k(const Pod7k&) = delete;
    Pod7k& operator=(const Pod7k&) = delete;

    // What the chip runs at reset.
    static void reset_entry(void* self) { static_cast<Pod7k*>(self)->main(); }
    void main();

    Hardware hw;
    board::Ctl& ctl;

    std::uint8_t Init_Flags = 0;
    char Pod_HW[20] = "?";
    board::CTL_EVENT_SET_t irq_events = 0;
    board::CTL_EVENT_SET_t irq_lower_events = 0;
    char Main_CPU_Buffer[128] = {};

    TaskPause pause{ctl, ticker.ms_per_tick};
    Link link{{ctl, hw.usart3, irq_events, irq_lower_events}};
    Client client{{link, screens, buttons, Init_Flags, Pod_HW}};
    Buttons buttons{{ctl, hw.gpio, pause, link, client, screens, Init_Flags, Button_task}};
    Display display{{hw.gpio, hw.spi2, hw.tim4, pause}};
    Screens screens{{ctl, display, pause, client, buttons, Init_Flags, Pod_HW, Display_task_slot}};
    Ticker ticker{{ctl, pause, link, Init_Flags, Ticker_task}};

    board::CTL_TASK_t main_task{};
    BigTaskSlot IRQ_Lower_task, Main_cpu_task;
    TaskSlot Ticker_task, Display_task_slot, Button_task;

    void Pause_ms(std::uint16_t ms);
    void send(const char* text) { link.send(text); }
    template <unsigned W>
    void start_task(velk::TaskSlot<W>& slot, std::uint8_t priority, board::CtlTaskEntry entry,
                    void* param, const char* name) {
        velk::start_guarded_task(ctl, slot, priority, entry, param, name);
    }

  private:
    void ctl_board_init();
    void get_HW_ver();
    void Init_GPIO();
    void Init_PWM();
    void data_init();
    void task_install_IRQ_Lower();
    void task_install_Main_cpu();
    static void IRQ_Lower_task_code(void* self);
    static void task_main_cpu_code(void* self);
    static void kernel_error(void* self, int code);
    void main_cpu_loop();
};

} // namespace pod7k
