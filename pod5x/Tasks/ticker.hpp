// The pod's Ticker task, every tick of 5 ms: the first identity and label
// questions, the periodic polls, the key scan and the display step on
// alternate ticks, the screen redraw, and the once-a-second watchdog count.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"
#include "pod5x/image_fwd.hpp"

namespace pod5x {

class Screens;
class Keys;
class Link;
struct CheckIns;

class Ticker {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        Link& link;
        Keys& keys;
        Screens& screens;
        const CheckIns& check_ins;
        std::uint16_t& reboot_timer; // counted down once a second
        TaskSlot& slot;
    };
    explicit Ticker(const Context& p) : p_(p) {}

    static constexpr std::uint32_t kFirstPollTicks = 100; // 500 ms
    static constexpr std::uint32_t kTicksPerSecond = 200;

    std::uint32_t ticks = 0;
    std::uint32_t seconds = 0;

    void task_install_Ticker();
    static void task_tick_code(void* self);
    // One tick's work.
    void tick();

  private:
    void run();
    void each_second();
    Context p_;
};

} // namespace pod5x
