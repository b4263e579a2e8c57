// Start-up of controller5x, the receive lower-half task, the restart
// and the use of the stored data.
#include <cstring>

#include "board5x.hpp"
#include "controller5x.hpp"
#include "startup/start_pins.hpp"

namespace controller5x {

// `hw` and `ctl` are declared ahead of the components, so they are ready when those bind
// references to them; keep that order. Components also receive references to members built later,
// which they may store but not use while being constructed. Hardware start-up waits for `main`.
Controller5x::Controller5x(const Hardware& h) : hw(h), ctl(h.ctl) {
    ctl.set_error_hook(&Controller5x::kernel_error, this);
}

void Controller5x::read_hardware_coding() {
    HW_coding = read_hardware_code(hw.gpio, pins::Coding, 3);
}

void Controller5x::Init_GPIO() {
    using board::PinMode;
    // Sets the resting level along with the mode. High keeps the active-low LED, supply, pull-up
    // and chip-select lines off.
    auto out = [this](board::Pin p, bool high) { make_output(hw.gpio, p, high); };
    out(pins::EepromSelect, true);
    for (board::Pin p : pins::DigipotSelect) out(p, true);
    for (int ch = 0; ch < LedDrive::kChannels; ++ch) {
        out(pins::LedEnable[ch], true);
        out(pins::LedSupplyEnable[ch], true);
        out(pins::AnaloguePullup[ch], true);
        out(pins::TriggerOut[ch], false);
    }
    out(pins::TtlOut, false);
    out(pins::FanOut, false);
    out(pins::PodSupply, true);
    // The idle pattern is written before the pins become outputs, so the DAC does not see a strobe
    // or address as they switch over.
    hw.gpio.write_port(pins::DacPort, 0, 0xFFFF);
    for (std::uint8_t n = 0; n < 16; ++n)
        hw.gpio.mode(board::Pin{pins::DacPort, n}, PinMode::output);
    hw.gpio.mode(pins::TriggerIn, PinMode::input);
    for (board::Pin p : {pins::Usart1Rx, pins::Usart3Rx[0], pins::Usart3Rx[1], pins::CanRx,
                         pins::UsbData[0], pins::UsbData[1]})
        hw.gpio.mode(p, PinMode::alternate);
}

void Controller5x::main() {
    read_hardware_coding();
    // The log must exist before the first message is written.
    diag.Init_syslog();
    syslog("Booting\n");
    // Both event sets are cleared before the trigger, USARTs and USB that report through them are
    // started.
    ctl.ctl_events_init(&irq_events, 0);
    ctl.ctl_events_init(&comms_events, 0);
    Init_GPIO();
    trigger.Init_TTL();
    drive.Init_Analogue();
    drive.Init_PWM();
    ports.Init_USARTs();
    ports.Init_USBs();
    syslog("Init USB system\n");
    usb.start_USB_device();
    // The running code becomes a task at the top priority, so the tasks created below cannot run
    // until start-up has finished.
    ctl.ctl_task_init(&main_task, 255, "main");
    ctl.ctl_start_timer(&board::Ctl::ctl_increment_tick_from_isr);
    ticker.start_Ticker_task();
    hk.start_Housekeeping_task();
    // Dropping to the lowest priority releases the waiting tasks; from here on this one is the
    // idle loop.
    ctl.ctl_task_set_priority(&main_task, 0);
    for (;;) ctl.wait_for_interrupt();
}

void Controller5x::start_IRQ_tasks() {
    // The trigger task's entry is handed the controller, not the `TriggerInput` whose function it
    // is.
    kit.start_task(IRQ0_Lower_task, 250, &TriggerInput::IRQ0_Lower_task_code, this,
                   "IRQ0 Lower task", "Start IRQ0 Lower task\n");
    kit.start_task(IRQ1_Lower_task, 250, &Controller5x::IRQ1_Lower_task_code, this,
                   "IRQ1 Lower task", "Start IRQ1 Lower task\n");
}

void Controller5x::IRQ1_Lower_task_code(void* self) {
    static_cast<Controller5x*>(self)->irq1_loop();
}

void Controller5x::irq1_loop() {
    for (;;) {
        // Waits on the USART bits alone, since the trigger input shares this event set. One
        // wake-up can carry several ports, and the bits are cleared on return, so the loop must
        // look at each port.
        const unsigned events =
            ctl.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &irq_events,
                                Variant::kUsartEvents, board::CTL_TIMEOUT_NONE, 0);
        for (int n = 0; n < Variant::kUsarts; ++n)
            if (events & Variant::kUsartPorts[n].comms_bit) ports.low_handle_usart(n);
    }
}

void Controller5x::kernel_error(void* self, int code) {
    static_cast<Controller5x*>(self)->syslog(code == board::CTL_ERROR_BLOCKING_IN_ISR
                                                 ? "CTL error: blocking call in ISR\n"
                                                 : "CTL error\n");
}

void Controller5x::welcome_hook(void* self, velk::stream_io* stream) {
    static_cast<Controller5x*>(self)->comms.Welcome(stream);
}

// The table decides which stacks are examined: a new `TaskSlot` needs its own row here. The main
// task is not covered.
void Controller5x::check_stacks() {
    static constexpr StackCheck<Controller5x> kChecks[] = {
        {&Controller5x::Housekeeping_task, "Housekeeping stack overflow\n"},
        {&Controller5x::Comms_task, "Comms stack overflow\n"},
        {&Controller5x::IRQ0_Lower_task, "IRQ0_Lower stack overflow\n"},
        {&Controller5x::IRQ1_Lower_task, "IRQ1_Lower stack overflow\n"},
        {&Controller5x::SPI_task, "SPI stack overflow\n"},
        {&Controller5x::Ticker_task, "Ticker stack overflow\n"},
    };
    log_overflowed_stacks(*this, kChecks, [this](const char* line) { syslog(line); });
}

} // namespace controller5x
