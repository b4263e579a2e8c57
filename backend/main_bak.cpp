// Start-up of the module, the task slots and the task bodies of the Comms,
// LED and IRQ_Lower tasks.
#include <initializer_list>

#include "backend/backend.hpp"
#include "backend/board_bak.hpp"
#include "qV_Commands_module.hpp"
#include "velk/pause.hpp"

namespace backend {

namespace {
// IRQ_Lower waits for these bits; only bit 0 (USART1) is ever set here.
constexpr board::CTL_EVENT_SET_t kIrqLowerMask = 0xD001;
constexpr board::CTL_TIME_t kCommsTimeoutTicks = 100;
constexpr std::uint8_t kTelemetryPassPhase = 5;
} // namespace

Backend::Backend(const Hardware& h) : hw(h), ctl(h.ctl) {
    ctl.set_error_hook(&Backend::kernel_error, this);
}

// The kernel stops the chip after this; nothing is left to report it to.
void Backend::kernel_error(void*, int) {}

void Backend::Pause_ms(std::uint16_t ms) { velk::Pause_ms(ctl, ticker.ms_per_tick, ms); }

void Backend::send(const char* text) { velk::stream_tx_puts(usart1_io(), text); }

// The generated scanner runs over the command operations directly.
void Backend::scan(Port port, char* line) { backend::scan(cmds, port, line); }

void Backend::main() {
    ctl.ctl_task_init(&main_task, 255, "main");
    ctl.ctl_start_timer(&board::Ctl::ctl_increment_tick_from_isr);
    ticker.start_Ticker_task();
    ctl.ctl_task_set_priority(&main_task, 0);
    for (;;) ctl.wait_for_interrupt();
}

void Backend::start_image(void* self) {
    auto& b = *static_cast<Backend*>(self);
    b.Init_Drivers();
    b.cmds.Init_Data();
    b.hw.gpio.write(pins::LedOnLine, false);
    b.start_LED_task();
    b.start_Comms_task();
    b.start_IRQ_Lower_task();
}

void Backend::Init_Drivers() {
    ctl.ctl_events_init(&irq_events, 0);
    ctl.ctl_events_init(&irq_lower_events, 0);
    // The DMA clock and the interrupt priority grouping are the chip's own
    // set-up; the seams start their converters and ports ready to use.
    Init_GPIO();
    led.disable_LED_drive();
    hw.gpio.write(pins::LedDriveDisable, true);
    meas.Init_Analogue();
    // Init_LED has nothing to set up.
    led.Init_SPI();
    ttl.Init_TTL();
    link.Init_USARTs();
}

void Backend::Init_GPIO() {
    using board::PinMode;
    for (board::Pin p : {pins::LedDriveDisable, pins::LedDriveEnable, pins::LedOnLine,
                         pins::ExtEnable, pins::ExtPath, pins::DigipotSelect})
        hw.gpio.mode(p, PinMode::output);
    for (board::Pin p : pins::LedSelect) hw.gpio.mode(p, PinMode::output);
    hw.gpio.write(pins::DigipotSelect, true);
    hw.gpio.mode(pins::Trigger1, PinMode::input_pull_down);
    hw.gpio.mode(pins::Trigger2, PinMode::input_pull_down);
    for (board::Pin p :
         {pins::AnalogueIn, pins::LedDacOut, pins::ExtDacOut, pins::SpiClock, pins::SpiData})
        hw.gpio.mode(p, PinMode::alternate);
}

void Backend::start_task(TaskSlot& slot, std::uint8_t priority, board::CtlTaskEntry entry,
                         const char* name) {
    velk::start_guarded_task(ctl, slot, priority, entry, this, name);
}

void Backend::start_LED_task() { start_task(LED_task, 10, &Backend::LED_task_code, "LED Task"); }
void Backend::start_Comms_task() {
    start_task(Comms_task, 20, &Backend::Comms_task_code, "Comms_task");
}
void Backend::start_IRQ_Lower_task() {
    start_task(IRQ_Lower_task, 254, &Backend::IRQ_Lower_task_code, "IRQ_Lower_task");
}

void Backend::LED_task_code(void* self) { static_cast<Backend*>(self)->led_loop(); }
void Backend::Comms_task_code(void* self) { static_cast<Backend*>(self)->comms_loop(); }
void Backend::IRQ_Lower_task_code(void* self) { static_cast<Backend*>(self)->irq_lower_loop(); }

void Backend::led_loop() {
    led.Find_DAC_Offsets();
    send("CSS?\n");
    Pause_ms(50);
    for (;;) {
        Pause_ms(10);
        ++LED_tick;
        meas.SDADC_handler();
        led.manage_LED();
        if (cmds.Telemetry == 1 && LED_tick % 128 == kTelemetryPassPhase)
            cmds.report(usart1_io(),
                        kReportPsuTemp | kReportLamTemp | kReportSinkTemp | kReportSinkVolts | 64);
    }
}

void Backend::comms_loop() {
    for (;;) {
        ctl.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &irq_lower_events,
                            Link::kRxEvent, board::CTL_TIMEOUT_DELAY, kCommsTimeoutTicks);
        if (velk::stream_rx_ngetline(usart1_io(), comms_line, kCommsLineSize) > 0)
            scan(usart1_io(), comms_line);
    }
}

void Backend::irq_lower_loop() {
    for (;;) {
        const unsigned events =
            ctl.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &irq_events,
                                kIrqLowerMask, board::CTL_TIMEOUT_NONE, 0);
        if (events & Link::kRxEvent) link.move_received();
    }
}

} // namespace backend
