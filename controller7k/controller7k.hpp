// The four-channel controller image. One instance owns every record of the
// image; on a chip it is one static object, on the host the simulator builds
// as many as it needs and every test starts from a fresh one.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "board/usb.hpp"
#include "channels/channels.hpp"
#include "comms/comms.hpp"
#include "diag/diag.hpp"
#include "host_parsers.hpp"
#include "housekeeping.hpp"
#include "module_link/module_link.hpp"
#include "ports/ports.hpp"
#include "positioners/motors.hpp"
#include "reports/reports.hpp"
#include "settings/settings.hpp"
#include "stored_data/nv_store.hpp"
#include "tasks/task_kit.hpp"
#include "ticker/ticker.hpp"
#include "usb_cdc/usb_cdc.hpp"
#include "variant.hpp"

namespace controller7k {

// The chip's peripherals as this image uses them.
struct Hardware {
    board::Ctl& ctl;
    board::Gpio& gpio;
    board::Usart* usart[6]; // USART1, USART2, USART3, UART4, UART5, USART6
    board::Spi& spi1;
    board::Adc& adc3;
    board::Timer& tim4;
    board::UsbDevice& usb;
};

class Controller7k {
  public:
    explicit Controller7k(const Hardware& hw);
    Controller7k(const Controller7k&) = delete;
    Controller7k& operator=(const Controller7k&) = delete;

    // What the chip runs at reset.
    static void reset_entry(void* self) { static_cast<Controller7k*>(self)->main(); }
    void main();

    Hardware hw;
    board::Ctl& ctl;

    std::uint8_t HW_coding = 1;
    std::uint8_t Power = 0;
    board::CTL_EVENT_SET_t irq_events = 0;
    board::CTL_EVENT_SET_t comms_events = 0;

    // Every component reaches only what its context names (see
    // docs/architecture.md); the references are bound here, before the
    // components they name are built, and used only once main() runs.
    board::CTL_TASK_t main_task{};
    TaskSlot Ticker_task, Housekeeping_task, IRQ_Lower_task, SPI_task, Comms_task, Backend_task,
        Motor_task[Variant::kPositioners];

    TaskKit kit{ctl, diag.syslog_fifo, ticker.ms_per_tick, nv.data_collected};
    Diag diag{{ctl, ports}};
    Ports ports{{kit, ctl, diag, hw.usart, irq_events, comms_events, usb}};
    Comms comms{{kit, ctl, diag, ports, settings.erase_EEPROM, ticker.ms_per_tick, usb,
                 comms_events, parsers, Comms_task}};
    Channels chans{{hw.gpio, nv, ports, reports}};
    Reports reports{{ports, chans, comms, nv, HW_coding}};
    Settings settings{{kit, ports, chans, comms, reports, nv, motors, hk, HW_coding}};
    NvStore nv{{kit, ctl, hw.gpio, hw.spi1, ports, chans, SPI_task}};
    Motors motors{
        {kit, ctl, hw.gpio, hw.tim4, ports, chans, reports, settings, nv, Motor_task, irq_events}};
    ModuleLink module_link{{kit, ctl, ports, diag, chans, reports, settings, ticker, comms_events,
                            Backend_task, parsers}};
    Ticker ticker{{kit, ctl, hw.gpio, ports, chans, nv, hk, Ticker_task}};
    Housekeeping hk{*this};
    HostParsers parsers{{chans, reports, settings, motors, comms, diag}};
    UsbCdc usb{ctl,           hw.usb,        ports.cdc1_io,
               ports.cdc2_io, &comms_events, &Controller7k::welcome_hook,
               this};

    void syslog(const char* text) { kit.syslog(text); }

    // USB device: the device stack.
    void start_usb_device();

    // Start functions.
    void start_IRQ_Lower_task();

    // Interrupt handlers.
    static void kernel_error(void* self, int code);
    static void welcome_hook(void* self, velk::stream_io* stream);

    // IRQ_Lower task.
    static void IRQ_Lower_task_code(void* self);
    // The periodic stack check of the Housekeeping loop.
    void check_stacks();

  private:
    void read_hardware_coding();
    void Init_Drivers();
    void Init_GPIO();
    void irq_lower_loop();
};

} // namespace controller7k
