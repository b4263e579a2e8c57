/*
 * Takes the controller from power-up to service and then supervises it. The task entry leads to
 * `run`, which calls `start_up` once and then `pass` after each 100 ms pause. Start-up has a fixed
 * order: stored settings, wipers, DAC offsets, tables, then pod and Comms. Each pass runs the fan,
 * answers trigger events and does one of sixteen steps, so a full round takes about 1.6 s.
 */
#include "housekeeping.hpp"

#include "board5x.hpp"
#include "controller5x.hpp"

namespace controller5x {

void Housekeeping::start_Housekeeping_task() {
    c_.kit.start_task(c_.Housekeeping_task, 10, &Housekeeping::Housekeeping_task_code, this,
                      "Housekeeping_task", "Start Housekeeping task\n");
}

void Housekeeping::Housekeeping_task_code(void* self) { static_cast<Housekeeping*>(self)->run(); }

// The supply line is active low, hence the inversion; `pod_powered` keeps the logical state.
void Housekeeping::pod_power(bool on) {
    c_.hw.gpio.write(pins::PodSupply, !on);
    pod_powered = on;
}

void Housekeeping::start_up() {
    LedDrive& d = c_.drive;
    pod_power(false);
    for (board::Pin p : pins::TriggerOut) c_.hw.gpio.write(p, false);
    c_.hw.gpio.write(pins::TtlOut, false);
    c_.start_IRQ_tasks();
    c_.nv.start_SPI_task();
    // The wipers start from their stored maxima, which exist once the image is read.
    while (!c_.kit.settings_in_use()) c_.kit.Pause_ms(10);
    for (int ch = 0; ch < LedDrive::kChannels; ++ch) {
        d.Channel_data[ch].digipot = c_.nv.byte(nv::kWiperMax + ch);
        d.request_wiper(ch);
    }
    // The requests above only set bits for the SPI task; this pause gives it time to move the
    // wipers before the offset search measures sink voltages.
    c_.kit.Pause_ms(200);
    d.Find_DAC_Offsets();
    // The offsets just found enter the tables before any level reaches a DAC.
    for (int ch = 0; ch < LedDrive::kChannels; ++ch) d.init_pwm_lookup(ch);
    pod_power(true);
    c_.comms.start_Comms_task();
    serving = true;
    c_.kit.Pause_ms(1000);
    velk::stream_tx_puts(c_.pod(), "XVER\n");
    for (int ch = 0; ch < LedDrive::kChannels; ++ch) d.set_DAC(ch);
}

void Housekeeping::run() {
    start_up();
    for (;;) {
        c_.kit.Pause_ms(100);
        pass();
    }
}

void Housekeeping::pass() {
    LedDrive& d = c_.drive;
    d.manage_Fan();
    if (TTL_events & TriggerInput::kReportDue) {
        // The edge interrupt sets its own bit in the same byte.
        const int was = c_.ctl.ctl_global_interrupts_set(0);
        // The bit is cleared before the report is built, so an event arriving meanwhile causes
        // another report on the next pass. The earlier interrupt state is restored, not simply
        // enabled.
        TTL_events = static_cast<std::uint8_t>(TTL_events & ~TriggerInput::kReportDue);
        c_.ctl.ctl_global_interrupts_set(was);
        // Rebuilt from the on flags: A and C on give 0x4000 | 0x1000 = 0x5000.
        d.TTL_LEDs_On = 0;
        for (int ch = 0; ch < LedDrive::kChannels; ++ch)
            if (d.Channel_data[ch].flags & chan_flag::on)
                d.TTL_LEDs_On =
                    static_cast<std::uint16_t>(d.TTL_LEDs_On | LedDrive::kTtlLedBits[ch]);
        c_.reports.multicast_CSS_report(nullptr);
    }
    // `step` wraps from 255 to 0, and 256 is a multiple of 16, so the round continues unbroken.
    const int s = step % 16;
    constexpr char kLetters[4] = {'A', 'B', 'C', 'D'};
    if (s <= 3) {
        d.send_Temp('S', kLetters[s]);
        d.send_Temp('L', kLetters[s]);
    } else if (s == 4) {
        d.send_Temp('E', 0);
        d.send_Temp('E', 1);
    } else if (s == 5 || s == 6) {
        d.send_Temp('P', kLetters[s - 5]);
    } else if (s == 7) {
        d.send_Volts('A');
        d.send_Volts('B');
    } else if (s == 8) {
        d.send_Volts('C');
        d.send_Volts('D');
    } else if (s == 14) {
        c_.check_stacks();
    } else if (s == 15) {
        if (!pod_powered) {
            pod_power(true);
            c_.kit.Pause_ms(100);
            velk::stream_tx_puts(c_.pod(), "XVER\n");
        }
        for (int ch = 0; ch < LedDrive::kChannels; ++ch) c_.reports.stat_send(nullptr, ch);
    }
    step = static_cast<std::uint8_t>(step + 1);
    // Refreshed last, so the temperatures sent above are those of the previous pass.
    d.refresh_temperatures();
}

} // namespace controller5x
