// The Ticker task: derives the periodic beats from a fast loop, flushes the
// transmit rings, runs the analogue filter and counts usage.
#pragma once
#include "controller7k/variant/controller_ns.hpp"
#include "tasks/task_slot.hpp"
#include <cstdint>

#include "board/periph.hpp"

#include "board/ctl.hpp"

namespace QV_CONTROLLER_NS {

class TaskKit;
class Ports;
class Channels;
class NvStore;
class Housekeeping;

class Ticker {
  public:
    // What this component reaches of the image.
    struct Context {
        TaskKit& kit;
        board::Ctl& ctl;
        board::Gpio& gpio;
        Ports& ports;
        Channels& chans;
        NvStore& nv;
        Housekeeping& hk;
        TaskSlot& slot;
    };
    explicit Ticker(const Context& c) : c_(c) {}

    std::uint16_t ticks_per_second = 0;
    std::uint16_t ms_per_tick = 0; // set by the task; every Pause_ms uses it

    std::uint16_t tick = 0;
    std::uint16_t tick_ms = 0;
    std::uint16_t tick_10ms = 0;
    std::uint16_t tick_100ms = 0;
    std::uint8_t tick_s = 0;
    std::uint8_t tick_10s = 0;
    std::uint16_t tick_1m = 0;
    std::uint8_t tick_events = 0;

    enum : std::uint8_t { kPass = 1, k10ms = 2, k100ms = 4, k1s = 8, k10s = 16, kMinute = 32 };

    void start_Ticker_task();
    static void Ticker_task_code(void* self);
    // One pass of the loop after its pause (exposed for tests).
    void pass();
    void run_usage_timers();

  private:
    void run();
    void cascade();
    Context c_;
};

} // namespace QV_CONTROLLER_NS
