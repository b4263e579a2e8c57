// The pod's Ticker task: the start-up poll that brings the controller's
// state into the pod, then the 10 ms transmit flush.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "pod7k/image_fwd.hpp"

namespace pod7k {

class Link;
struct TaskPause;

class Ticker {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        const TaskPause& pause;
        Link& link;
        const std::uint8_t& Init_Flags; // the poll runs until the controller answered
        TaskSlot& slot;
    };
    explicit Ticker(const Context& p) : p_(p) {}
    std::uint16_t ticks_per_second = 0;
    std::uint16_t ms_per_tick = 0; // set first thing by the task; every Pause_ms uses it
    std::uint32_t poll_cycles = 0;

    void task_install_Ticker();
    static void Ticker_code(void* self);

  private:
    void run();
    Context p_;
};

} // namespace pod7k
