/*
 * Runs a task loop that divides time into beats and does the periodic work due on them. Each pass
 * advances a chain of counters that set beat bits in tick_events, then clears and serves at most
 * one of these. Usage is counted in the RAM mirror, leaving the EEPROM write to the store's
 * hold-off.
 */
#include "ticker/ticker.hpp"
#include "controller7k/variant/controller_ns.hpp"

#include "channels/channels.hpp"
#include "housekeeping.hpp"
#include "ports/ports.hpp"
#include "stored_data/nv_store.hpp"
#include "tasks/task_kit.hpp"
#include "variant.hpp"

namespace QV_CONTROLLER_NS {

void Ticker::start_Ticker_task() {
    c_.kit.start_task(c_.slot, 230, &Ticker::Ticker_task_code, this, "Ticker_task",
                      "Start Ticker task\n");
}

void Ticker::Ticker_task_code(void* self) { static_cast<Ticker*>(self)->run(); }

void Ticker::run() {
    c_.kit.start_ticking(ticks_per_second, ms_per_tick);
    for (;;) {
        // Pause_ms(2) ends at the next kernel tick, so a pass takes about 1 ms.
        c_.kit.Pause_ms(2);
        pass();
    }
}

void Ticker::cascade() {
    // At 2 per pass, tick_ms reaches 10 on the fifth pass; each later stage advances only when the
    // one before wraps.
    if (tick_ms <= 9) return;
    tick_ms = 0;
    tick_events |= k10ms;
    if (++tick_10ms <= 9) return;
    tick_10ms = 0;
    tick_events |= k100ms;
    if (++tick_100ms <= 9) return;
    tick_100ms = 0;
    tick_events |= k1s;
    if (++tick_s <= 9) return;
    tick_s = 0;
    tick_events |= k10s;
    if (++tick_10s <= 5) return;
    tick_10s = 0;
    ++tick_1m;
    tick_events |= kMinute;
}

void Ticker::pass() {
    ++tick;
    tick_ms = static_cast<std::uint16_t>(tick_ms + 2);
    tick_events |= kPass;
    cascade();
    c_.gpio.write(pins::TestOut, (tick & 1u) != 0);
    tick_events &= static_cast<std::uint8_t>(~kPass);
    // At most one beat's work per pass, the fastest first.
    if (tick_events & k10ms) {
        // Slower bits stay set meanwhile: if three beats coincide, the 100 ms bit is taken next
        // pass and the 1 s bit the pass after.
        tick_events &= static_cast<std::uint8_t>(~k10ms);
        c_.ports.flush_usarts();
        c_.ports.flush_cdcs();
        c_.hk.filter_analogue();
    } else if (tick_events & k100ms) {
        tick_events &= static_cast<std::uint8_t>(~k100ms);
    } else if (tick_events & k1s) {
        tick_events &= static_cast<std::uint8_t>(~k1s);
        run_usage_timers();
    }
}

void Ticker::run_usage_timers() {
    for (int k = 0; k < Variant::kLedChannelCount; ++k) {
        const auto& ch = c_.chans.Channel_data[k];
        if ((ch.flags & Channels::kOn) == 0 || ch.usage_level == 0) continue;
        const std::uint8_t r = c_.nv.Usr_Data.led_of_chan[k];
        // A stored byte of 20 or more would index past led_usage.
        if (r >= kLedRecords) continue;
        ++c_.nv.Usage_Data.led_usage[r];
        c_.nv.run_Usage_holdoff_timer();
    }
    // Counts even with every LED off, but does not start the hold-off itself.
    ++c_.nv.Usage_Data.sys_usage;
}

} // namespace QV_CONTROLLER_NS
