/*
 * Paces the module's background work from a single task. The start phase sets the timing values
 * and brings up the image before the endless loop begins. Other code leaves requests in
 * TTL_active_timer and spi_actions, and a later pass acts on them.
 */
#include "backend/Tasks/ticker.hpp"

#include "backend/CommandParser/commands.hpp"
#include "backend/Drivers/link.hpp"
#include "backend/MiscFunctions/led.hpp"
#include "backend/board_bak.hpp"
#include "velk/pause.hpp"

namespace backend {

namespace {
constexpr std::uint16_t kStartDelayMs = 5000;
// The measurement lines of the Ticker, one report each, in this order.
constexpr std::uint8_t kPeriodicReports[] = {kReportLamTemp, kReportPsuTemp, kReportSinkTemp,
                                             kReportSinkVolts};
} // namespace

void Ticker::start_Ticker_task() {
    velk::start_guarded_task(b_.ctl, b_.slot, 255, &Ticker::Ticker_task_code, this, "Ticker_task");
}

void Ticker::Ticker_task_code(void* self) { static_cast<Ticker*>(self)->run(); }

void Ticker::pause(std::uint16_t ms) { velk::Pause_ms(b_.ctl, ms_per_tick, ms); }

void Ticker::start_phase() {
    ticks_per_second = static_cast<std::uint16_t>(b_.ctl.ctl_get_ticks_per_second());
    // Set before start_image and the first pause, which depend on it; 1000 ticks per second give
    // 1.
    ms_per_tick = static_cast<std::uint16_t>(1000 / ticks_per_second);
    spi_actions = 0;
    b_.start_image(b_.image);
    b_.ctl.ctl_task_set_priority(&b_.slot.task, 100);
    pause(kStartDelayMs);
    velk::stream_tx_puts(&b_.link.usart1_io, "\n");
    pause(10);
    b_.cmds.report(&b_.link.usart1_io, kReportFirmware);
    Started = 1;
}

void Ticker::run() {
    start_phase();
    for (;;) {
        // Pause_ms(2) ends at the next kernel tick: a pass takes 1 ms but counts 2.
        pause(2);
        pass();
    }
}

void Ticker::pass() {
    ++tick;
    tick_ms = static_cast<std::uint16_t>(tick_ms + 2);
    b_.sdadc1.start_injected();
    // Zero means idle, so testing before the decrement prevents a wrap to 255; a hold-off of 50
    // ends on the 50th pass.
    if (TTL_active_timer != 0 && --TTL_active_timer == 0)
        b_.cmds.send_TTL_Status(&b_.link.usart1_io, chan_index(b_.cmds.Channel_data.LED_chan));
    // 500 passes make one count, and the tenth count sends the reports, once in 5000 passes.
    if (tick_ms >= 1000) {
        tick_ms = 0;
        if (++tick_s > 9) {
            tick_s = 0;
            for (std::uint8_t mask : kPeriodicReports) b_.cmds.report(&b_.link.usart1_io, mask);
        }
    }
    b_.gpio.write(pins::ExtEnable, (tick & 1u) != 0);
    if (tick % 8 == 6) {
        // A busy SPI leaves the request bit set, so the write is retried 8 passes later.
        if (spi_actions != 0) b_.led.SPI_event_handler();
        b_.link.flush_usarts();
    }
}

} // namespace backend
