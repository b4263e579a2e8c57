// Start-up of controller7k, the task slots, the IRQ_Lower task and the
// interrupt handlers that feed it.
#include <cstring>

#include "board7k.hpp"
#include "controller7k.hpp"
#include "startup/start_pins.hpp"
#include "velk/pause.hpp"

namespace controller7k {

// The error hook is installed on construction, so it is in place before main() initialises the
// kernel; it gets this object's address, so the object must stay where it is.
Controller7k::Controller7k(const Hardware& h) : hw(h), ctl(h.ctl) {
    ctl.set_error_hook(&Controller7k::kernel_error, this);
}

void Controller7k::read_hardware_coding() {
    HW_coding = read_hardware_code(hw.gpio, pins::Coding, 8);
}

// Never returns: the start-up code turns itself into a task and ends as the idle loop. The slow
// part of start-up, waiting for the settings and releasing the modules, is left to the
// Housekeeping task.
void Controller7k::main() {
    read_hardware_coding();
    hw.gpio.mode(pins::StartupBusy, board::PinMode::output);
    hw.gpio.write(pins::StartupBusy, true);
    diag.Init_syslog();
    syslog("Booting\n");
    Init_Drivers();
    syslog("depower Pod\n");
    hk.disable_Pod_power();
    hk.disable_TTL_power();
    hk.disable_USB_FS_power();
    // Init_Data: the stored data are read by the SPI task.
    ctl.ctl_task_init(&main_task, 255, "main");
    ctl.ctl_start_timer(&board::Ctl::ctl_increment_tick_from_isr);
    ticker.start_Ticker_task();
    hk.start_Housekeeping_task();
    Power = 1;
    // Dropping to the lowest priority lets the created tasks run; from here main only gets the
    // processor when no other task is ready.
    ctl.ctl_task_set_priority(&main_task, 0);
    for (;;) ctl.wait_for_interrupt();
}

// The event sets are initialised before the ports and motors, because initialising a set later
// would wipe events already raised in it.
void Controller7k::Init_Drivers() {
    syslog("Init drivers\n");
    ctl.ctl_events_init(&irq_events, 0);
    ctl.ctl_events_init(&comms_events, 0);
    syslog("mx_pinout_config\n");
    Init_GPIO();
    hk.Init_Analogue();
    syslog("Init TTL\n");
    ports.Init_USARTs();
    ports.Init_USBs();
    syslog("Init USB system\n");
    start_usb_device();
    motors.Init_Motors();
}

void Controller7k::Init_GPIO() {
    using board::PinMode;
    auto out = [this](board::Pin p, bool high) { make_output(hw.gpio, p, high); };
    out(pins::EepromSelect, true);
    // Supply switches are active low, so the high level below keeps the pod off. The low reset
    // lines hold the modules until enable_Channel_CPUs() raises them.
    out(pins::FanOut, false);
    out(pins::UsbFsSupply, false);
    out(pins::PodSupply, true);
    for (const auto& m : pins::Motor) out(m.enable, false);
    out(pins::TtlOut, false);
    out(pins::TestOut, false);
    out(pins::MotorSupply, false);
    for (const auto& r : pins::ModuleReset) out(r, false);
    for (const auto& b : pins::ModuleBoot) out(b, false);
    for (const auto& m : pins::Motor) hw.gpio.mode(m.vane, PinMode::input);
    // A fault reads as low; the pull-up makes an undriven line read as no fault.
    hw.gpio.mode(pins::PodFault, PinMode::input_pull_up);
    hw.gpio.mode(pins::TtlFault, PinMode::input_pull_up);
    hw.gpio.mode(pins::UsbFsFault, PinMode::input_pull_up);
    // A set bit in keep_mask leaves that pin alone: with 0x00FF, only pins 8 to 15 become outputs.
    // Where motors share a port, a pin is spared only if each of their masks keeps it.
    for (char port : {'A', 'C', 'D', 'E'})
        for (std::uint8_t n = 0; n < 16; ++n)
            for (const auto& m : pins::Motor)
                if (m.coil_port == port && (m.keep_mask & (1u << n)) == 0)
                    hw.gpio.mode(board::Pin{port, n}, PinMode::output);
}

void Controller7k::start_IRQ_Lower_task() {
    kit.start_task(IRQ_Lower_task, 250, &Controller7k::IRQ_Lower_task_code, this, "IRQ_Lower_task",
                   "Start IRQ Lower task\n");
}

void Controller7k::IRQ_Lower_task_code(void* self) {
    static_cast<Controller7k*>(self)->irq_lower_loop();
}

void Controller7k::irq_lower_loop() {
    for (;;) {
        // Waits without limit. Auto-clear takes the returned events out of the set, so one raised
        // during handling wakes the next wait; repeats of one event before the wait returns count
        // once.
        const unsigned events = ctl.ctl_events_wait(
            board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &irq_events,
            Variant::kMotorTimerEvent | Variant::kUsartEvents, board::CTL_TIMEOUT_NONE, 0);
        if (events & Variant::kMotorTimerEvent) motors.low_handle_motors();
        for (int n = 0; n < Variant::kUsarts; ++n)
            if (events & kUsartPorts[n].comms_bit) ports.low_handle_usart(n);
    }
}

void Controller7k::kernel_error(void* self, int code) {
    auto* c = static_cast<Controller7k*>(self);
    c->syslog(code == board::CTL_ERROR_BLOCKING_IN_ISR ? "CTL error: blocking call in ISR\n"
                                                       : "CTL error\n");
}

void Controller7k::welcome_hook(void* self, velk::stream_io* stream) {
    static_cast<Controller7k*>(self)->comms.Welcome(stream);
}

void Controller7k::start_usb_device() { usb.start_USB_device(); }

// Housekeeping calls this once in 32 passes.
void Controller7k::check_stacks() {
    static constexpr StackCheck<Controller7k> kChecks[] = {
        {&Controller7k::Housekeeping_task, "Housekeeping stack overflow\n"},
        {&Controller7k::Comms_task, "Comms stack overflow\n"},
        {&Controller7k::Backend_task, "Backend stack overflow\n"},
        {&Controller7k::IRQ_Lower_task, "IRQ_Lower stack overflow\n"},
        {&Controller7k::SPI_task, "SPI stack overflow\n"},
        {&Controller7k::Ticker_task, "Ticker stack overflow\n"},
    };
    log_overflowed_stacks(*this, kChecks, [this](const char* line) { syslog(line); });
    static constexpr const char* kMotorMessages[4] = {
        "Motor A stack overflow\n", "Motor B stack overflow\n", "Motor C stack overflow\n",
        "Motor D stack overflow\n"};
    // Motor slots form an array, so the index picks both slot and message.
    for (int m = 0; m < 4; ++m)
        if (!Motor_task[m].guard_intact()) syslog(kMotorMessages[m]);
}

} // namespace controller7k
