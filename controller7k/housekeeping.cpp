#include "housekeeping.hpp"

#include "board7k.hpp"
#include "controller7k.hpp"

namespace controller7k {

namespace {
constexpr std::uint8_t kCoolingWanted =
    Channels::kCoolDemand | Channels::kPsuHot | Channels::kSinkHot;
constexpr const char* kPodVersionQuery = "XVER\n";
} // namespace

void Housekeeping::Init_Analogue() {
    c_.syslog("Init Analogue\n");
    // Both readings scan continuously into the raw pair; nothing waits on them.
    c_.hw.adc3.start_circular(ADC3_data_raw, 2);
}

void Housekeeping::start_Housekeeping_task() {
    c_.kit.start_task(c_.Housekeeping_task, 10, &Housekeeping::Housekeeping_task_code, this,
                      "Housekeeping_task", "Start Housekeeping task\n");
}

void Housekeeping::Housekeeping_task_code(void* self) { static_cast<Housekeeping*>(self)->run(); }

void Housekeeping::run() {
    start_up();
    for (;;) {
        c_.kit.Pause_ms(kPassMs);
        pass();
    }
}

void Housekeeping::start_up() {
    disable_Pod_power();
    c_.chans.set_TTL_out_low();
    enable_Channel_CPUs();
    c_.start_IRQ_Lower_task();
    c_.nv.start_SPI_task();
    while (!c_.kit.settings_in_use()) c_.kit.Pause_ms(10);

    c_.hw.gpio.write(pins::StartupBusy, false);
    enable_Pod_power();
    enable_TTL_power();
    enable_USB_FS_power();
    c_.kit.Pause_ms(200);

    c_.syslog("Start other tasks\n");
    c_.comms.start_Comms_task();
    c_.module_link.start_Backend_task();
    c_.motors.start_Motor_tasks();

    // The modules keep nothing across a reset: each learns its channels' state here.
    c_.kit.Pause_ms(100);
    for (int k = 0; k < 4; ++k) c_.reports.send_Backend_CSS(k);

    c_.kit.Pause_ms(100);
    velk::stream_tx_puts(&c_.ports.pod_io, kPodVersionQuery);
}

// The reset lines go low first so that every module sees a full reset even
// when it was already running; the companion lines are settled low before
// the modules are let go.
void Housekeeping::enable_Channel_CPUs() {
    c_.syslog("Enable channel CPUs\n");
    for (const board::Pin& p : pins::ModuleReset) c_.hw.gpio.write(p, false);
    c_.kit.Pause_ms(2);
    for (const board::Pin& p : pins::ModuleBoot) c_.hw.gpio.write(p, false);
    c_.kit.Pause_ms(2);
    for (const board::Pin& p : pins::ModuleReset) c_.hw.gpio.write(p, true);
}

void Housekeeping::pass() {
    ++hkp_tick;
    manage_Fan();
    check_IO_faults();

    const Reports& r = c_.reports;
    const int step = hkp_tick % 32;
    switch (step) {
    case 0:
    case 1:
    case 2:
    case 3:
        if (r.multicast_Temps != 0) {
            const char letter = static_cast<char>('A' + step);
            send_Temp('S', letter);
            send_Temp('L', letter);
        }
        break;
    case 4:
        if (r.multicast_Temps != 0) {
            send_Temp('E', 'C');
            send_Temp('E', 'A');
        }
        break;
    case 5:
    case 6:
        if (r.multicast_Temps != 0) {
            const char first = step == 5 ? 'A' : 'C';
            send_Temp('P', first);
            send_Temp('P', static_cast<char>(first + 1));
        }
        break;
    case 7:
    case 8:
        if (r.multicast_Volts != 0) {
            const char first = step == 7 ? 'A' : 'C';
            send_Volts(first);
            send_Volts(static_cast<char>(first + 1));
        }
        break;
    case 14: c_.check_stacks(); break;
    case 15: restore_supplies(); break;
    default: break;
    }

    // Four consecutive passes of the 128-pass cycle: every channel's state
    // reaches the live ports every 12.8 s even if a change was missed.
    const int slow = hkp_tick % 128;
    if (slow >= 122 && slow <= 125) c_.reports.stat_send(nullptr, slow - 122);
}

void Housekeeping::manage_Fan() {
    bool wanted = false;
    for (int k = 0; k < 4; ++k)
        wanted = wanted || (c_.chans.Channel_data[k].flags & kCoolingWanted) != 0;
    if (wanted) {
        request_fan();
    } else if (fan_timer != 0) {
        if (--fan_timer == 0) c_.hw.gpio.write(pins::FanOut, false);
    }
}

void Housekeeping::request_fan() {
    fan_timer = kFanRunOn;
    c_.hw.gpio.write(pins::FanOut, true);
}

// A tripped supply stays off until the next restore step; a fault that is
// still there then trips it again on the following pass.
void Housekeeping::check_IO_faults() {
    board::Gpio& g = c_.hw.gpio;
    if (!g.read(pins::PodFault)) disable_Pod_power();
    if (!g.read(pins::TtlFault)) disable_TTL_power();
    if (!g.read(pins::UsbFsFault)) disable_USB_FS_power();
}

void Housekeeping::restore_supplies() {
    if (Pod_Power == 0) {
        enable_Pod_power();
        // A re-powered pod has forgotten everything; its version line tells
        // us it is back.
        c_.kit.Pause_ms(100);
        velk::stream_tx_puts(&c_.ports.pod_io, kPodVersionQuery);
    }
    if (TTL_Power == 0) enable_TTL_power();
    if (USB_FS_Power == 0) enable_USB_FS_power();
}

// An unpowered pod would be fed through its receive input: the transmit pin
// is held low before the supply goes and handed back to the USART after it
// has come.
void Housekeeping::disable_Pod_power() {
    board::Gpio& g = c_.hw.gpio;
    g.mode(pins::PodTx, board::PinMode::output);
    g.write(pins::PodTx, false);
    g.write(pins::PodSupply, true);
    Pod_Power = 0;
}

void Housekeeping::enable_Pod_power() {
    board::Gpio& g = c_.hw.gpio;
    g.write(pins::PodSupply, false);
    g.mode(pins::PodTx, board::PinMode::alternate);
    Pod_Power = 1;
}

// The TTL supply switch is left alone until start-up first switches it off,
// so it never comes on before the settings are in use.
void Housekeeping::disable_TTL_power() {
    c_.hw.gpio.write(pins::TtlSupply, true);
    c_.hw.gpio.mode(pins::TtlSupply, board::PinMode::output);
    TTL_Power = 0;
}

void Housekeeping::enable_TTL_power() {
    c_.hw.gpio.write(pins::TtlSupply, false);
    TTL_Power = 1;
}

void Housekeeping::disable_USB_FS_power() {
    c_.hw.gpio.write(pins::UsbFsSupply, true);
    USB_FS_Power = 0;
}

void Housekeeping::enable_USB_FS_power() {
    c_.hw.gpio.write(pins::UsbFsSupply, false);
    USB_FS_Power = 1;
}

void Housekeeping::send_Temp(char kind, char selector) {
    const std::uint16_t candidates = c_.reports.multicast_Temps;
    if (kind == 'E') {
        if (selector == 'A') multicast_value(candidates, kind, selector, ADC3_data_LPF[0]);
        if (selector == 'C') multicast_value(candidates, kind, selector, ADC3_data_LPF[1]);
        return;
    }
    if (selector < 'A' || selector > 'D') return;
    const ChannelRecord& ch = c_.chans.Channel_data[selector - 'A'];
    switch (kind) {
    case 'L': multicast_value(candidates, kind, selector, ch.lam_temp); break;
    case 'S': multicast_value(candidates, kind, selector, ch.sink_temp); break;
    case 'P': multicast_value(candidates, kind, selector, ch.psu_temp); break;
    default: break;
    }
}

void Housekeeping::send_Volts(char letter) {
    if (letter < 'A' || letter > 'D') return;
    multicast_value(c_.reports.multicast_Volts, 'V', letter,
                    c_.chans.Channel_data[letter - 'A'].volts);
}

// The line carries the value in tens: its units digit is not sent. A value
// of 10000 or more gives a first character beyond '9'; the line keeps its
// length either way.
void Housekeeping::multicast_value(std::uint16_t candidates, char kind, char selector,
                                   std::uint16_t value) {
    const char line[] = {'T',
                         kind,
                         selector,
                         '=',
                         static_cast<char>('0' + value / 1000),
                         static_cast<char>('0' + (value % 1000) / 100),
                         static_cast<char>('0' + (value % 100) / 10),
                         '\n',
                         '\0'};
    c_.ports.multicast_puts(0, candidates, line);
    c_.kit.Pause_ms(kTelemetryGapMs);
}

void Housekeeping::filter_analogue() {
    for (int i = 0; i < 2; ++i) {
        const unsigned filtered = ADC3_data_LPF[i];
        ADC3_data_LPF[i] =
            static_cast<std::uint16_t>(((255u * filtered) / 16u + ADC3_data_raw[i]) / 16u);
    }
}

} // namespace controller7k
