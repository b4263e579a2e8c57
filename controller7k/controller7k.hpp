// The four-channel controller image. One instance owns every record of the
// image; on a chip it is one static object, on the host the simulator builds
// as many as it needs and every test starts from a fresh one.
#pragma once
#include <cstdint>

#include "module_link/backend.hpp"
#include "channels/channels.hpp"
#include "reports/reports.hpp"
#include "settings/settings.hpp"
#include "positioners/motors.hpp"
#include "ports/ports.hpp"
#include "diag/diag.hpp"
#include "comms/comms_task.hpp"
#include "housekeeping.hpp"
#include "ticker/ticker.hpp"
#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "board/usb.hpp"
#include "stored_data/nv_store.hpp"
#include "usb_cdc/usbd_cdc_vcp.hpp"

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

// A task of the image: its kernel record and its guarded stack.
struct TaskSlot {
    static constexpr unsigned kChipWords = 202;
    static constexpr unsigned kWords = board::task_stack_words(kChipWords);
    static constexpr unsigned kGuard = 0xFACEFEED;
    board::CTL_TASK_t task{};
    unsigned stack[kWords]{};
    bool guard_intact() const { return stack[0] == kGuard && stack[kWords - 1] == kGuard; }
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

    Diag diag{*this};
    Ports ports{*this};
    Comms comms{*this};
    Channels chans{*this};
    Reports reports{*this};
    Settings settings{*this};
    NvStore nv{*this};
    Motors motors{*this};
    Backend backend{*this};
    Ticker ticker{*this};
    Housekeeping hk{*this};
    UsbCdc usb{ctl,           hw.usb,        ports.cdc1_io,
               ports.cdc2_io, &comms_events, &Controller7k::welcome_hook,
               this};

    board::CTL_TASK_t main_task{};
    TaskSlot Ticker_task, Housekeeping_task, IRQ_Lower_task, SPI_task, Comms_task, Backend_task,
        Motor_task[4];

    void syslog(const char* text) { diag.syslog(text); }
    void Pause_ms(std::uint16_t ms);
    bool settings_in_use() const;
    // Starts a task on its slot with the stack filled and guarded.
    void start_task(TaskSlot& slot, std::uint8_t priority, board::CtlTaskEntry entry, void* param,
                    const char* name, const char* log_line);

    // The parsers of the host-facing ports (the scanners are generated).
    void scan(Port port, char* line);
    void Monitor_scan(Port port, char* line);
    void Diag_scan(Port port, char* line);

    // USB device: CDC streams and the device stack.
    void init_cdc_streams(velk::stream_io& cdc1, velk::stream_io& cdc2);
    void start_usb_device();

    // Start functions.
    void start_IRQ_Lower_task();
    void start_Comms_task();

    // Interrupt handlers.
    static void USART_IRQHandler(void* device);
    static void TIM4_IRQHandler(void* self);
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
