// The Ticker task: a 1 ms pass that serves the three channels' regulation in
// turn, flushes the transmit queues, and drives the 10 ms to 1 min beats
// with the usage counters and the analogue filter.
#pragma once
#include <cstdint>

namespace controller5x {

class Controller5x;

class Ticker {
  public:
    explicit Ticker(Controller5x& c) : c_(c) {}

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
    Controller5x& c_;
};

} // namespace controller5x
