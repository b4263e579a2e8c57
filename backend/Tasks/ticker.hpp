// The Ticker task: the module's start phase, then a 2 ms beat that starts the
// thermistor conversions, counts the trigger hold-off, sends the periodic
// measurement lines and moves SPI work and queued text on.
#pragma once
#include <cstdint>

#include "backend/image_fwd.hpp"
#include "board/analog.hpp"
#include "board/ctl.hpp"
#include "board/periph.hpp"

namespace backend {

class Commands;
class Led;
class Link;

class Ticker {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        board::Gpio& gpio;    // the Ext enable square wave
        board::Sdadc& sdadc1; // the thermistor conversions
        Commands& cmds;       // the trigger state and measurement lines
        Led& led;             // the potentiometer writes
        Link& link;
        TaskSlot& slot;
        // The image's part of the start phase (drivers, data, the other
        // tasks), run in this task before it lowers its priority.
        void (*start_image)(void* image);
        void* image;
    };
    explicit Ticker(const Context& b) : b_(b) {}

    std::uint16_t tick = 0;
    std::uint16_t tick_ms = 0; // +2 a pass, wraps at 1000
    std::uint8_t tick_s = 0;   // 0 to 9
    std::uint8_t TTL_active_timer = 0;
    std::uint32_t spi_actions = 0; // bit 0: write the potentiometer
    std::uint16_t ticks_per_second = 0;
    std::uint16_t ms_per_tick = 0;
    std::uint8_t Started = 0;

    static constexpr std::uint32_t kSpiDigipot = 1;

    void start_Ticker_task();
    static void Ticker_task_code(void* self);
    void pass();

  private:
    void run();
    void start_phase();
    void pause(std::uint16_t ms);
    Context b_;
};

} // namespace backend
