// Start-up of pod7k, its IRQ-Lower and Main CPU comms tasks.
#include "pod7k/board_pod7k.hpp"
#include "pod7k/pod7k.hpp"
#include "pod_common/hw_straps.hpp"
#include "velk/pause.hpp"

namespace pod7k {

Pod7k::Pod7k(const Hardware& h) : hw(h), ctl(h.ctl) {
    ctl.set_error_hook(&Pod7k::kernel_error, this);
}

void Pod7k::Pause_ms(std::uint16_t ms) { pause.Pause_ms(ms); }

void Pod7k::main() {
    Init_Flags = kSystemStarted;
    // The kernel timer is not started and ms_per_tick is still 0, so nothing in the board or data
    // set-up may pause.
    ctl_board_init();
    data_init();
    // Start-up runs at priority 255, above the IRQ-Lower task's 254, so the tasks installed below
    // do not run before all of them exist.
    ctl.ctl_task_init(&main_task, 255, "main");
    ctl.ctl_start_timer(&board::Ctl::ctl_increment_tick_from_isr);
    ticker.task_install_Ticker();
    task_install_IRQ_Lower();
    task_install_Main_cpu();
    screens.task_install_Display();
    buttons.task_install_Buttons();
    // Dropping to 0 lets the tasks go and leaves this one as the idle loop. The Ticker at 5 comes
    // before Main CPU comms at 4 and the buttons at 2, so ms_per_tick is set before their first
    // pause.
    ctl.ctl_task_set_priority(&main_task, 0);
    for (;;) ctl.wait_for_interrupt();
}

void Pod7k::ctl_board_init() {
    get_HW_ver();
    // Interrupt grouping: 3 bits of pre-emption priority, 1 of sub-priority.
    Init_GPIO();
    link.Init_USARTs();
    Init_PWM();
    display.Init_DISP_SPI();
}

void Pod7k::get_HW_ver() { pod::read_hw_straps(hw.gpio, pins::HwStrap, Pod_HW); }

void Pod7k::Init_GPIO() {
    using board::PinMode;
    for (const Button_def& d : Button_defs) {
        hw.gpio.mode(d.in, PinMode::input_pull_up);
        // A key without an LED has kNoPin here and must not reach the output set-up.
        if (d.LED == kNoPin) continue;
        hw.gpio.mode(d.LED, PinMode::output);
        hw.gpio.write(d.LED, false);
    }
    for (board::Pin p :
         {pins::DispSelectLeft, pins::DispSelectRight, pins::DispCommandData, pins::DispReset}) {
        hw.gpio.mode(p, PinMode::output);
        // High leaves both chips deselected and out of reset until the display is initialised.
        hw.gpio.write(p, true);
    }
    for (board::Pin p :
         {pins::DispSck, pins::DispMosi, pins::Backlight, pins::LinkTx, pins::LinkRx})
        hw.gpio.mode(p, PinMode::alternate);
}

void Pod7k::Init_PWM() {
    // TIM4 channel 3, PWM mode 1, active high; 100 steps of duty.
    hw.tim4.start(
        board::PwmConfig{pins::kTim4ClockHz, 20, 99, pins::kBacklightChannel, true, true});
    // A duty of 5 keeps the output active for 5 of the timer's 100 counts.
    display.set_pwm(5);
}

void Pod7k::data_init() { client.data_init(); }

void Pod7k::task_install_IRQ_Lower() {
    start_task(IRQ_Lower_task, 254, &Pod7k::IRQ_Lower_task_code, this, "IRQ-Lower task");
}

void Pod7k::IRQ_Lower_task_code(void* self) {
    auto* p = static_cast<Pod7k*>(self);
    for (;;) {
        // The event is cleared as the wait ends and before the ring is drained, so a byte arriving
        // meanwhile sets it again and is not left waiting.
        p->ctl.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &p->irq_events,
                               kUsart3Bytes, board::CTL_TIMEOUT_NONE, 0);
        p->link.move_received_bytes();
    }
}

void Pod7k::task_install_Main_cpu() {
    start_task(Main_cpu_task, 4, &Pod7k::task_main_cpu_code, this, "Main CPU comms");
}

void Pod7k::task_main_cpu_code(void* self) { static_cast<Pod7k*>(self)->main_cpu_loop(); }

void Pod7k::main_cpu_loop() {
    while ((Init_Flags & kSystemStarted) == 0) Pause_ms(10);
    for (;;) {
        // The wait also ends after 100 ticks without an event, and the line count is checked
        // either way.
        ctl.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &irq_lower_events,
                            kUsart3Line, board::CTL_TIMEOUT_DELAY, 100);
        // One event can stand for several lines, so the stream is read until none is left.
        while (link.usart3_io.rx.lines != 0) {
            const std::int16_t n =
                velk::stream_rx_ngetline(&link.usart3_io, Main_CPU_Buffer, sizeof Main_CPU_Buffer);
            if (n > 0) client.scan(&link.usart3_io, Main_CPU_Buffer);
        }
    }
}

void Pod7k::kernel_error(void*, int) {
    // The pod stops; the kernel halts this MCU after the hook returns.
}

} // namespace pod7k
