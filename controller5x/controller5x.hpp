// The three-channel controller image. One instance owns every record of the
// image; on a chip it is one static object, on the host the simulator builds
// as many as it needs and every test starts from a fresh one.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "board/exti.hpp"
#include "board/periph.hpp"
#include "board/pwm.hpp"
#include "board/system.hpp"
#include "board/usb.hpp"
#include "bootloader.hpp"
#include "channels.hpp"
#include "comms/comms.hpp"
#include "diag/diag.hpp"
#include "host_parsers.hpp"
#include "housekeeping.hpp"
#include "led_drive.hpp"
#include "nv_image.hpp"
#include "ports/ports.hpp"
#include "reports.hpp"
#include "settings.hpp"
#include "tasks/task_kit.hpp"
#include "ticker.hpp"
#include "trigger_input.hpp"
#include "usb_cdc/usb_cdc.hpp"
#include "variant.hpp"

namespace controller5x {

// The chip's peripherals as this image uses them.
struct Hardware {
    board::Ctl& ctl;
    board::Gpio& gpio;
    board::Usart* usart[Variant::kUsarts]; // USART2, USART3
    board::Spi& spi3;                      // EEPROM and potentiometers
    board::Adc& adc3;
    board::PwmTimer& tim3;
    board::UsbDevice& usb;
    board::SystemCore& core;
    board::Exti& exti; // the trigger input's edge interrupt
};

class Controller5x {
  public:
    explicit Controller5x(const Hardware& hw);
    Controller5x(const Controller5x&) = delete;
    Controller5x& operator=(const Controller5x&) = delete;

    static void reset_entry(void* self) { static_cast<Controller5x*>(self)->main(); }
    void main();

    Hardware hw;
    board::Ctl& ctl;

    std::uint8_t HW_coding = 1;
    board::CTL_EVENT_SET_t irq_events = 0;
    board::CTL_EVENT_SET_t comms_events = 0;

    board::CTL_TASK_t main_task{};
    TaskSlot Ticker_task, Housekeeping_task, IRQ0_Lower_task, IRQ1_Lower_task, SPI_task, Comms_task;

    TaskKit kit{ctl, diag.syslog_fifo, ticker.ms_per_tick, nv.data_collected};
    Diag diag{{ctl, ports}};
    Ports ports{{kit, ctl, diag, hw.usart, irq_events, comms_events, usb}};
    Comms comms{{kit, ctl, diag, ports, settings.erase_EEPROM, ticker.ms_per_tick, usb,
                 comms_events, parsers, Comms_task}};
    NvImage nv{{ctl, hw.gpio, hw.spi3, kit, drive, SPI_task}};
    LedDrive drive{{hw.gpio, hw.spi3, hw.adc3, hw.tim3, kit, nv, ports, reports}};
    Channels chans{{drive, hw.gpio, nv, ports, reports}};
    Reports reports{{drive, nv, ports, kit, HW_coding}};
    Settings settings{{kit, comms, ports, drive, nv, reports, boot, HW_coding}};
    Ticker ticker{{kit, drive, nv, ports, Ticker_task}};
    Housekeeping hk{*this};
    Bootloader boot{{ctl, hw.gpio, hw.core}};
    TriggerInput trigger{{ctl, hw.exti, hw.gpio, drive, hk, irq_events}};
    HostParsers parsers{*this};
    UsbCdc usb{ctl,           hw.usb,        ports.cdc1_io,
               ports.cdc2_io, &comms_events, &Controller5x::welcome_hook,
               this};

    void syslog(const char* text) { kit.syslog(text); }
    Port pod() { return &ports.pod_io; }

    void check_stacks();

    void start_IRQ_tasks();
    static void IRQ1_Lower_task_code(void* self);
    static void kernel_error(void* self, int code);
    static void welcome_hook(void* self, velk::stream_io* stream);

  private:
    void read_hardware_coding();
    void Init_GPIO();
    void irq1_loop();
};

} // namespace controller5x
