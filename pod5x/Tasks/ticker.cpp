#include "pod5x/Tasks/ticker.hpp"

#include "pod5x/Drivers/link.hpp"
#include "pod5x/Tasks/check_ins.hpp"
#include "pod5x/ui/keys.hpp"
#include "pod5x/ui/screens.hpp"
#include "pod5x/variant.hpp"

namespace pod5x {

void Ticker::task_install_Ticker() {
    velk::start_guarded_task(p_.ctl, p_.slot, 5, &Ticker::task_tick_code, this, "Ticker task");
}

void Ticker::task_tick_code(void* self) { static_cast<Ticker*>(self)->run(); }

// A fixed period: each deadline follows the one before, however long a tick took.
void Ticker::run() {
    board::CTL_TIME_t next = p_.ctl.ctl_get_current_time();
    for (;;) {
        next += Variant::tick_time;
        p_.ctl.ctl_timeout_wait(next);
        tick();
    }
}

void Ticker::tick() {
    ++ticks;
    if (ticks == kFirstPollTicks) {
        p_.link.main_cpu_tx_puts("XREAD\r");
        p_.link.main_cpu_tx_puts("LAMS\r");
    }
    if (ticks % kTicksPerSecond == 0) each_second();
    // The key scan and the display step share the 10 ms on alternate ticks.
    if (ticks % 2 == 0) {
        p_.keys.get_buttons();
        p_.check_ins.check_in(kCheckInKeys);
    } else {
        p_.screens.display_step();
    }
    p_.screens.disp_redraw();
    p_.check_ins.check_in(kCheckInTicker);
}

// The pod polls the channel states every 10 to 12 s and the identity every 32 s.
void Ticker::each_second() {
    ++seconds;
    if (p_.reboot_timer != 0) --p_.reboot_timer;
    const std::uint32_t s = seconds % 32;
    if (s == 5 || s == 15 || s == 25) {
        p_.link.check_main_cpu_Rx_Buf();
        p_.link.main_cpu_tx_puts("CSS?\r");
    }
    if (s == 31) p_.link.main_cpu_tx_puts("XREAD\r");
}

} // namespace pod5x
