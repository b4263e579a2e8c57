// Start-up of pod5x, its Main CPU comms task and the watchdog loop.
#include <cstdio>

#include "pod5x/board_pod5x.hpp"
#include "pod5x/pod5x.hpp"
#include "pod_common/hw_straps.hpp"

namespace pod5x {

Pod5x::Pod5x(const Hardware& h) : hw(h), ctl(h.ctl) {
    ctl.set_error_hook(&Pod5x::kernel_error, this);
}

void Pod5x::main() {
    WD_RST = hw.wwdg.take_reset_flag() ? 1 : 0;
    board_init();
    data_init();
    ctl.ctl_task_init(&main_task, 255, "main");
    ctl.ctl_start_timer(&board::Ctl::ctl_increment_tick_from_isr);
    start_watchdog();
    ticker.task_install_Ticker();
    task_install_Main_cpu();
    ctl.ctl_task_set_priority(&main_task, 0);
    watchdog_loop();
}

void Pod5x::board_init() {
    pod::read_hw_straps(hw.gpio, pins::HwStrap, Pod_HW);
    keys.Init_keys();
    display.DISP_Init();
    for (board::Pin p : {pins::Backlight, pins::LinkTx, pins::LinkRx})
        hw.gpio.mode(p, board::PinMode::alternate);
    link.USART_Configuration();
    Init_PWM();
}

void Pod5x::Init_PWM() {
    // TIM3 channel 3, PWM mode 1, active high, period 19: 20 steps of duty.
    hw.tim3.start(
        board::PwmConfig{pins::kTim3ClockHz, 899, 19, pins::kBacklightChannel, true, true});
}

void Pod5x::data_init() {
    std::snprintf(Pod_FW, sizeof Pod_FW, "%d.%d.%d", Variant::get_Major_Number(),
                  Variant::get_Minor_Number(), Variant::get_Build_Number());
    client.data_init();
}

void Pod5x::task_install_Main_cpu() {
    start_task(Main_cpu_task, 3, &Pod5x::task_main_cpu_code, this, "Main CPU comms");
}

void Pod5x::task_main_cpu_code(void* self) { static_cast<Pod5x*>(self)->main_cpu_loop(); }

void Pod5x::main_cpu_loop() {
    // 20 ticks of 5 ms.
    constexpr board::CTL_TIME_t kWait = 20 * Variant::tick_time;
    for (;;) {
        ctl.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &link.comms_events,
                            kLineReceived | kTextToSend, board::CTL_TIMEOUT_DELAY, kWait);
        while (link.rx_work()) link.main_cpu_Rx_handling();
        link.handle_main_cpu_sending();
        check_ins.check_in(kCheckInComms);
    }
}

// ---- the watchdog ----

void Pod5x::start_watchdog() {
    hw.wwdg.attach_early_warning(&Pod5x::WWDG_IRQHandler, this);
    hw.wwdg.start(kWatchdogCounter);
}

// Every task checked in: the pod is well, and has 512 s again.
void Pod5x::watchdog_loop() {
    for (;;) {
        if (rendevous == 0) {
            reboot_timer = kRebootSeconds;
            rendevous = kAllCheckIns;
            const std::uint8_t counter = hw.wwdg.counter();
            if (counter < WD_CR_LO) WD_CR_LO = counter;
        }
        // A zero counter resets the pod at once.
        if (reboot_timer == 0) hw.wwdg.start(0);
        ctl.ctl_task_reschedule();
    }
}

// The early warning keeps the pod alive while the reboot timer runs.
void Pod5x::WWDG_IRQHandler(void* self) {
    auto* p = static_cast<Pod5x*>(self);
    p->ctl.ctl_enter_isr();
    if (p->reboot_timer != 0) p->hw.wwdg.reload(kWatchdogCounter);
    p->ctl.ctl_exit_isr();
}

void Pod5x::kernel_error(void*, int) {
    // The pod stops; the kernel halts this MCU after the hook returns, and
    // the watchdog, no longer fed, resets it.
}

} // namespace pod5x
