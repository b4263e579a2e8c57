#include "pod7k/Tasks/ticker.hpp"

#include "pod7k/Drivers/link.hpp"
#include "pod7k/Tasks/task_pause.hpp"

namespace pod7k {

void Ticker::task_install_Ticker() {
    velk::start_guarded_task(p_.ctl, p_.slot, 5, &Ticker::Ticker_code, this, "Ticker task");
}

void Ticker::Ticker_code(void* self) { static_cast<Ticker*>(self)->run(); }

void Ticker::run() {
    ticks_per_second = static_cast<std::uint16_t>(p_.ctl.ctl_get_ticks_per_second());
    // Whole milliseconds only: 100 ticks per second give 10, 1000 give 1.
    ms_per_tick = static_cast<std::uint16_t>(1000 / ticks_per_second);
    p_.pause.Pause_ms(1000);
    // The flag is tested before each cycle only: a cycle once begun is completed.
    static constexpr const char* kPoll[4] = {"XREAD\r", "LAMBDAS\r", "CSS?\r", "V?\r"};
    while ((p_.Init_Flags & kControllerAnswered) == 0) {
        for (const char* line : kPoll) {
            p_.pause.Pause_ms(100);
            p_.link.send(line);
        }
        p_.pause.Pause_ms(1000);
        ++poll_cycles;
    }
    for (;;) {
        p_.pause.Pause_ms(10);
        p_.link.flush_usarts();
    }
}

} // namespace pod7k
