// The LED backend module image. One instance owns every record of the image;
// on a chip it is one static object, on the host the simulator builds one per
// module and every test starts from a fresh one.
#pragma once
#include <cstdint>

#include "backend/CommandParser/commands.hpp"
#include "backend/Drivers/link.hpp"
#include "backend/Drivers/measurement.hpp"
#include "backend/Drivers/ttl.hpp"
#include "backend/MiscFunctions/led.hpp"
#include "backend/Tasks/ticker.hpp"
#include "board/analog.hpp"
#include "board/ctl.hpp"
#include "board/exti.hpp"
#include "board/periph.hpp"
#include "board/spi_word.hpp"
#include "velk/task_slot.hpp"

namespace backend {

// The chip's peripherals as this image uses them.
struct Hardware {
    board::Ctl& ctl;
    board::Gpio& gpio;
    board::Usart& usart1;
    board::Dac& dac1; // LED current reference
    board::Dac& dac2; // Ext output
    board::Sdadc& sdadc1;
    board::Sdadc& sdadc2;
    board::ContinuousAdc& adc1;
    board::SpiWord& spi1;
    board::Exti& exti;
};

class Backend {
  public:
    explicit Backend(const Hardware& hw);
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // What the chip runs at reset.
    static void reset_entry(void* self) { static_cast<Backend*>(self)->main(); }
    void main();

    Hardware hw;
    board::Ctl& ctl;

    board::CTL_EVENT_SET_t irq_events = 0;
    board::CTL_EVENT_SET_t irq_lower_events = 0;

    Link link{{ctl, hw.gpio, hw.usart1, irq_events, irq_lower_events}};
    Commands cmds{{hw.gpio, led, meas}};
    Led led{{ctl, hw.gpio, hw.dac1, hw.dac2, hw.spi1, hw.adc1, cmds, meas, ticker.spi_actions,
             link.usart1_io, ticker.ms_per_tick}};
    Measurement meas{{hw.sdadc1, hw.sdadc2, hw.adc1, led, cmds, link.usart1_io, ticker.Started}};
    Ttl ttl{{ctl, hw.gpio, hw.exti, led, cmds, ticker.TTL_active_timer}};
    Ticker ticker{
        {ctl, hw.gpio, hw.sdadc1, cmds, led, link, Ticker_task, &Backend::start_image, this}};

    std::uint8_t LED_tick = 0;

    board::CTL_TASK_t main_task{};
    TaskSlot Ticker_task, IRQ_Lower_task, Comms_task, LED_task;

    static constexpr std::uint16_t kCommsLineSize = 60;
    char comms_line[kCommsLineSize]{};

    void Pause_ms(std::uint16_t ms);
    velk::stream_io* usart1_io() { return &link.usart1_io; }
    // Queues one whole line on the controller link.
    void send(const char* text);

    void start_task(TaskSlot& slot, std::uint8_t priority, board::CtlTaskEntry entry,
                    const char* name);
    void Init_Drivers();

    // Runs every command found in one line (the scanner is generated).
    void scan(Port port, char* line);

    void start_LED_task();
    void start_Comms_task();
    void start_IRQ_Lower_task();
    static void LED_task_code(void* self);
    static void Comms_task_code(void* self);
    static void IRQ_Lower_task_code(void* self);

  private:
    // The start phase's part of the image, run by the Ticker task.
    static void start_image(void* self);
    void Init_GPIO();
    void led_loop();
    void comms_loop();
    void irq_lower_loop();
    static void kernel_error(void* self, int code);
};

} // namespace backend
