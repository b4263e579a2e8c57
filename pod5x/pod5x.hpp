// The three-channel control pod image. One instance owns every record of
// the image; on a chip it is one static object, on the host the simulator
// builds as many as it needs and every test starts from a fresh one.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "board/pwm.hpp"
#include "board/watchdog.hpp"
#include "pod5x/CommandParser/client.hpp"
#include "pod5x/Drivers/display.hpp"
#include "pod5x/Drivers/link.hpp"
#include "pod5x/Tasks/check_ins.hpp"
#include "pod5x/Tasks/ticker.hpp"
#include "pod5x/ui/keys.hpp"
#include "pod5x/ui/screens.hpp"
#include "pod5x/variant.hpp"
#include "velk/task_slot.hpp"

namespace pod5x {

// The chip's peripherals as this image uses them.
struct Hardware {
    board::Ctl& ctl;
    board::Gpio& gpio; // the keys, the display bus, the straps
    board::Usart& usart1;
    board::PwmTimer& tim3; // the backlight
    board::Watchdog& wwdg;
};

class Pod5x {
  public:
    static constexpr std::uint16_t kRebootSeconds = 512;
    static constexpr std::uint8_t kWatchdogCounter = 0x7F;

    explicit Pod5x(const Hardware& hw);
    Pod5x(const Pod5x&) = delete;
    Pod5x& operator=(const Pod5x&) = delete;

    // What the chip runs at reset.
    static void reset_entry(void* self) { static_cast<Pod5x*>(self)->main(); }
    void main();

    Hardware hw;
    board::Ctl& ctl;

    char Pod_FW[10] = {};
    char Pod_HW[10] = {};
    std::uint16_t reboot_timer = kRebootSeconds;
    std::uint8_t rendevous = kAllCheckIns;
    std::uint8_t WD_CR_LO = kWatchdogCounter;
    std::uint8_t WD_RST = 0;
    CheckIns check_ins{ctl, rendevous};

    Link link{{ctl, hw.usart1, client}};
    Client client{{link, screens, keys, Pod_FW}};
    Keys keys{{hw.gpio, link, client, screens}};
    Display display{{hw.gpio, hw.tim3}};
    Screens screens{
        {display, link, client, keys, check_ins, Pod_FW, Pod_HW, WD_CR_LO, WD_RST, reboot_timer}};
    Ticker ticker{{ctl, link, keys, screens, check_ins, reboot_timer, Ticker_task}};

    board::CTL_TASK_t main_task{};
    TaskSlot Ticker_task, Main_cpu_task;

    template <unsigned W>
    void start_task(velk::TaskSlot<W>& slot, std::uint8_t priority, board::CtlTaskEntry entry,
                    void* param, const char* name) {
        velk::start_guarded_task(ctl, slot, priority, entry, param, name);
    }

  private:
    void board_init();
    void data_init();
    void Init_PWM();
    void start_watchdog();
    void task_install_Main_cpu();
    static void task_main_cpu_code(void* self);
    void main_cpu_loop();
    void watchdog_loop();
    static void WWDG_IRQHandler(void* self);
    static void kernel_error(void* self, int code);
};

} // namespace pod5x
