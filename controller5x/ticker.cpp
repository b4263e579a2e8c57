#include "ticker.hpp"

#include "led_drive.hpp"
#include "nv_image.hpp"
#include "ports/ports.hpp"
#include "tasks/task_kit.hpp"

namespace controller5x {

void Ticker::start_Ticker_task() {
    c_.kit.start_task(c_.slot, 230, &Ticker::Ticker_task_code, this, "Ticker_task",
                      "Start Ticker task\n");
}

void Ticker::Ticker_task_code(void* self) { static_cast<Ticker*>(self)->run(); }

void Ticker::run() {
    c_.kit.start_ticking(ticks_per_second, ms_per_tick);
    for (;;) {
        c_.kit.Pause_ms(kOneTick);
        pass();
    }
}

void Ticker::pass() {
    ++tick;
    LedDrive& d = c_.drive;
    const int slot = static_cast<int>(tick % 8);
    if (slot == 3 || slot == 7) {
        c_.ports.flush_usarts();
        c_.ports.flush_cdcs();
    } else {
        const int ch = slot % 4; // 0 and 4: A, 1 and 5: B, 2 and 6: C
        d.refresh_sink_volts(ch);
        if (!d.calibrating) d.manage_LED(ch);
    }
    if (++tick_ms > 9) {
        tick_ms = 0;
        ten_ms_step();
    }
}

void Ticker::ten_ms_step() {
    LedDrive& d = c_.drive;
    d.filter_analogue();
    for (int ch = 0; ch < LedDrive::kChannels; ++ch) {
        const ChannelRecord& r = d.Channel_data[ch];
        if ((r.flags & chan_flag::selected) && r.level > 0.0f)
            d.TTL_LEDs_Ready =
                static_cast<std::uint16_t>(d.TTL_LEDs_Ready | LedDrive::kTtlLedBits[ch]);
        else
            d.TTL_LEDs_Ready =
                static_cast<std::uint16_t>(d.TTL_LEDs_Ready & ~LedDrive::kTtlLedBits[ch]);
    }
    run_usage_timers();
    if (++tick_10ms <= 9) return;
    tick_10ms = 0;
    if (++tick_100ms <= 9) return;
    tick_100ms = 0;
    if (++tick_s <= 9) return;
    tick_s = 0;
    if (++tick_10s <= 5) return;
    tick_10s = 0;
    ++tick_1m;
}

void Ticker::run_usage_timers() {
    NvImage& nv = c_.nv;
    for (int ch = 0; ch < LedDrive::kChannels; ++ch) {
        const ChannelRecord& r = c_.drive.Channel_data[ch];
        if ((r.flags & chan_flag::on) && r.level > 0.0f) {
            nv.set_usage(ch, nv.usage(ch) + 1);
            nv.schedule(nv::kBlockUsage);
        }
    }
    nv.set_usage(3, nv.usage(3) + 1);
}

} // namespace controller5x
