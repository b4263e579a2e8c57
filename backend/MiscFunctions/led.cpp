#include "backend/MiscFunctions/led.hpp"

#include "backend/CommandParser/commands.hpp"
#include "backend/Drivers/measurement.hpp"
#include "backend/Tasks/ticker.hpp"
#include "backend/board_bak.hpp"
#include "velk/pause.hpp"

namespace backend {

namespace {
constexpr std::uint16_t kCodeLimit = 4095;
constexpr std::uint8_t kCalibrationPosition = 1;
constexpr std::uint16_t kFirstSearchCode = 200;
constexpr std::uint16_t kLastSearchCode = 600;
constexpr std::uint16_t kConductionDrop = 500; // sink-voltage fall once current flows
constexpr std::uint16_t kSinkHigh = 1000;
constexpr std::uint16_t kSinkLow = 800;
constexpr std::uint8_t kWiperUpStep = 10;
constexpr std::uint16_t kDigipotWriteWiper0 = 0x1100;
constexpr std::int16_t kFanOnFrom = 300;

// Temperature supervision: the hot flag at or above the limit, the fan bit
// from kFanOnFrom up to the limit, both cleared below kFanOnFrom.
struct Supervised {
    std::int16_t Measurement::*temperature;
    std::int16_t hot_limit;
    std::uint8_t hot_flag;
    std::uint8_t fan_bit;
};
constexpr Supervised kSupervised[] = {
    {&Measurement::LAM_Temp, 600, CH_LAM_HOT, Led::kFanLam},
    {&Measurement::PSU_Temp, 900, CH_PSU_HOT, Led::kFanPsu},
    {&Measurement::Sink_Temp, 900, CH_SINK_HOT, Led::kFanSink},
};

std::uint16_t limit_code(std::uint32_t code) {
    return static_cast<std::uint16_t>(code > kCodeLimit ? kCodeLimit : code);
}
} // namespace

std::uint16_t LED_Linearise(int i, std::uint8_t curve, float amps, std::uint16_t offset) {
    std::uint16_t r = 0;
    if (i != 0) {
        float x = i <= 1000 ? static_cast<float>(i) : 1000.0f;
        if (i == 499) x = 500.0f; // the table has always had entry 499 equal to entry 500
        const float q = x * x / 1000.0f;
        const auto k = static_cast<float>(1.0 - curve / 10.0);
        const float y = static_cast<float>(curve) * q + k * x;
        r = static_cast<std::uint16_t>(static_cast<std::uint32_t>((amps * 80.0f) * (y / 1000.0f)));
    }
    return limit_code(static_cast<std::uint16_t>(r + offset));
}

std::uint16_t Ext_Linearise(int i, std::uint16_t offset) {
    const auto steps = static_cast<std::uint16_t>(15 * i);
    return limit_code(static_cast<std::uint16_t>(steps + offset));
}

void Led::Init_DACs() {
    b_.dac1.enable();
    b_.dac2.enable();
}

void Led::Init_SPI() {
    b_.spi1.init(board::SpiWordConfig{256, false, false, true});
    b_.gpio.write(pins::DigipotSelect, true);
}

void Led::Init_DACVals() {
    if (calibrating != 0) return;
    const Channel_record& ch = b_.cmds.Channel_data;
    LED_DACVals[0] = LED_Linearise(0, ch.LED_curve, ch.LED_amps, ch.LED_DAC_offset);
    Ext_DACVals[0] = Ext_Linearise(0, ch.Ext_DAC_offset);
    for (int i = 1; i < kTableSize; ++i) {
        LED_DACVals[i] =
            limit_code(LED_Linearise(i, ch.LED_curve, ch.LED_amps, ch.LED_DAC_offset) + 2u);
        Ext_DACVals[i] = limit_code(Ext_Linearise(i, ch.Ext_DAC_offset) + 2u);
    }
    analogue_inputs_changed();
}

void Led::init_digipot_lookup() {
    for (int i = 0; i < kDigipotEntries; ++i) digipot_data[i] = static_cast<std::uint8_t>(150 + i);
}

// In analogue mode the ADC interrupt owns the LED DAC. Anything that changes
// what it would write (the mode switched on, the table rebuilt, the DAC
// written from elsewhere) applies the present reading at once, as the
// interrupt would at the next conversion; masked, so that the interrupt
// cannot write a newer reading in between.
void Led::analogue_inputs_changed() {
    if (analogue_mode == 0) return;
    const int was = b_.ctl.ctl_global_interrupts_set(0);
    follow_analogue_input(b_.adc1.read_data());
    b_.ctl.ctl_global_interrupts_set(was);
}

// Readings above the table's last index use its last entry.
void Led::follow_analogue_input(std::uint16_t reading) {
    b_.dac1.write(LED_DACVals[reading < kTableSize ? reading : kTableSize - 1]);
}

void Led::write_DAC_LED(std::uint16_t code) {
    b_.dac1.write(code);
    analogue_inputs_changed();
}

void Led::write_DAC_Ext(std::uint16_t code) { b_.dac2.write(code); }

void Led::enable_LED_drive() {
    b_.gpio.write(pins::LedDriveDisable, false);
    b_.gpio.write(pins::LedDriveEnable, true);
}

void Led::disable_LED_drive() {
    b_.gpio.write(pins::LedDriveDisable, true);
    b_.gpio.write(pins::LedDriveEnable, false);
}

void Led::turn_LED_On() {
    Commands& c = b_.cmds;
    if (c.flag(CH_ANALOGUE)) return;
    // The trigger interrupt must not switch the drive between these steps.
    const int was = b_.ctl.ctl_global_interrupts_set(0);
    c.Channel_data.digipot = digipot_data[c.Channel_data.LED_level];
    b_.gpio.write(pins::LedOnLine, false);
    c.set_flag(CH_LED_ON, true);
    if (c.Channel_data.LED_level != 0)
        enable_LED_drive();
    else
        disable_LED_drive();
    b_.ctl.ctl_global_interrupts_set(was);
}

void Led::turn_LED_Off() {
    disable_LED_drive();
    b_.cmds.set_flag(CH_LED_ON, false);
}

void Led::turn_Ext_On() {
    Commands& c = b_.cmds;
    if (!c.flag(CH_EXT_ON)) {
        c.set_flag(CH_EXT_ON, true);
        write_DAC_Ext(Ext_DACVals[c.Channel_data.Ext_level * 10]);
    }
    b_.gpio.write(pins::ExtEnable, c.Channel_data.Ext_level != 0);
}

void Led::turn_Ext_Off() {
    Commands& c = b_.cmds;
    if (!c.flag(CH_EXT_ON)) return;
    b_.gpio.write(pins::ExtEnable, false);
    c.set_flag(CH_EXT_ON, false);
    write_DAC_Ext(Ext_DACVals[0]);
}

void Led::csf() {
    turn_LED_Off();
    b_.gpio.write(pins::ExtPath, false);
}

void Led::select_LED_position(int position) {
    for (int p = 0; p < 4; ++p) b_.gpio.write(pins::LedSelect[p], p != position);
}

void Led::deselect_LED_positions() {
    for (board::Pin p : pins::LedSelect) b_.gpio.write(p, true);
}

void Led::set_analogue_mode(std::uint8_t on) {
    analogue_mode = on;
    analogue_inputs_changed();
}

void Led::pause(std::uint16_t ms) { velk::Pause_ms(b_.ctl, b_.ms_per_tick, ms); }

void Led::Find_DAC_Offsets() {
    Measurement& m = b_.meas;
    calibrating = 1;
    pause(20);
    select_LED_position(kCalibrationPosition);
    enable_LED_drive();
    pause(2);
    const std::uint16_t v0 = m.sink_volts_now();
    m.Sink_Volts = v0;
    const auto limit = static_cast<std::uint16_t>(v0 - kConductionDrop);
    std::uint16_t code = kFirstSearchCode;
    // Below 500 the limit wraps and nothing could ever reach it.
    if (v0 > limit) {
        do {
            ++code;
            write_DAC_LED(code);
            pause(2);
            m.Sink_Volts = m.sink_volts_now();
        } while (m.Sink_Volts > limit && code < kLastSearchCode);
    }
    const auto offset = static_cast<std::uint16_t>(code - 2);
    write_DAC_LED(offset);
    b_.cmds.Channel_data.LED_DAC_offset = offset;
    b_.cmds.Channel_data.Ext_DAC_offset = offset;
    calibrating = 0;
    // The tables take the measured offset at once: a controller whose
    // current and curve equal the defaults never causes a rebuild, and one
    // that sent them during the search was skipped.
    Init_DACVals();
}

void Led::manage_LED() {
    regulate_sink_voltage();
    supervise_temperatures();
}

void Led::regulate_sink_voltage() {
    Commands& c = b_.cmds;
    if (!c.flag(CH_LED_ON)) return;
    std::uint8_t& wiper = c.Channel_data.digipot;
    const std::uint16_t v = b_.meas.fast_Sink_Volts;
    if (v > kSinkHigh && wiper != 0) {
        --wiper;
        b_.spi_actions |= Ticker::kSpiDigipot;
    } else if (v < kSinkLow && wiper != 255) {
        wiper = static_cast<std::uint8_t>(wiper > 255 - kWiperUpStep ? 255 : wiper + kWiperUpStep);
        b_.spi_actions |= Ticker::kSpiDigipot;
    }
}

void Led::supervise_temperatures() {
    Commands& c = b_.cmds;
    for (const Supervised& s : kSupervised) {
        const std::int16_t t = b_.meas.*s.temperature;
        if (t >= s.hot_limit) {
            c.set_flag(s.hot_flag, true);
        } else if (t < kFanOnFrom) {
            c.set_flag(s.hot_flag, false);
            Fan_RQ = static_cast<std::uint8_t>(Fan_RQ & ~s.fan_bit);
        } else {
            Fan_RQ |= s.fan_bit;
        }
    }
    if (Fan_RQ == prev_Fan_RQ) return;
    prev_Fan_RQ = Fan_RQ;
    c.send_fan_request(&b_.usart1_io, Fan_RQ != 0);
}

void Led::SPI_event_handler() {
    if (b_.spi1.busy()) return;
    if ((b_.spi_actions & Ticker::kSpiDigipot) == 0) return;
    b_.spi_actions &= ~Ticker::kSpiDigipot;
    b_.gpio.write(pins::DigipotSelect, false);
    write_DigiPot();
    pause(2);
    b_.gpio.write(pins::DigipotSelect, true);
}

void Led::write_DigiPot() {
    b_.spi1.write(static_cast<std::uint16_t>(kDigipotWriteWiper0 + b_.cmds.Channel_data.digipot));
}

void Led::ADC1_IRQHandler(void* self) {
    Led& led = *static_cast<Led*>(self);
    led.b_.ctl.ctl_enter_isr();
    const std::uint16_t reading = led.b_.adc1.read_data();
    if (led.analogue_mode != 0) led.follow_analogue_input(reading);
    led.b_.ctl.ctl_exit_isr();
}

} // namespace backend
