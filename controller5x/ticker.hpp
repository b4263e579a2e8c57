// The Ticker task: a 1 ms pass that serves the three channels' regulation in
// turn, flushes the transmit queues, and drives the 10 ms to 1 min beats
// with the usage counters and the analogue filter.
#pragma once
#include <cstdint>

#include "tasks/task_slot.hpp"

namespace controller5x {

class LedDrive;
class NvImage;
class Ports;
class TaskKit;

class Ticker {
  public:
    // What this component reaches of the image.
    struct Context {
        TaskKit& kit;
        LedDrive& drive;
        NvImage& nv;
        Ports& ports;
        TaskSlot& slot; // its task
    };
    explicit Ticker(const Context& c) : c_(c) {}

    std::uint16_t ticks_per_second = 0;
    std::uint16_t ms_per_tick = 0;
    std::uint32_t tick = 0;
    std::uint8_t tick_10ms = 0, tick_100ms = 0, tick_s = 0, tick_10s = 0;
    std::uint16_t tick_1m = 0;
    std::uint8_t tick_ms = 0;

    void start_Ticker_task();
    static void Ticker_task_code(void* self);
    // One 1 ms pass.
    void pass();

  private:
    void run();
    void ten_ms_step();
    void run_usage_timers();
    Context c_;
};

} // namespace controller5x
