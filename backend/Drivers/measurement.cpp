#include "backend/Drivers/measurement.hpp"

#include "backend/CommandParser/commands.hpp"
#include "backend/MiscFunctions/AnalogueMaths.hpp"
#include "backend/MiscFunctions/led.hpp"
#include "backend/board_bak.hpp"

namespace backend {

namespace {
constexpr std::uint8_t kReportPause = 50;

// The temperatures in the order they are updated, with their report bits.
struct TemperatureSlot {
    Measurement::Sensor sensor;
    std::int16_t Measurement::*value;
    std::uint8_t report_bit;
};
constexpr TemperatureSlot kTemperatures[] = {
    {Measurement::kPsu, &Measurement::PSU_Temp, kReportPsuTemp},
    {Measurement::kSink, &Measurement::Sink_Temp, kReportSinkTemp},
    {Measurement::kLam, &Measurement::LAM_Temp, kReportLamTemp},
};
} // namespace

void Measurement::Init_Analogue() {
    Init_ADC1_IRQ();
    Init_SDADC();
    b_.led.Init_DACs();
}

void Measurement::Init_SDADC() {
    // Differential, gain 1, reference VDDA; the thermistors on SDADC1's
    // injected group, the sink voltage on SDADC2's continuous regular channel.
    b_.sdadc1.init_and_calibrate();
    b_.sdadc2.init_and_calibrate();
    b_.sdadc1.set_injected_dma(SDADC_data_raw, pins::kThermistorFirstChannel, 4);
    b_.sdadc2.start_regular_continuous(&Volts_raw, pins::kSinkVoltsChannel);
    b_.sdadc1.start_injected();
}

void Measurement::Init_ADC1_IRQ() {
    b_.adc1.start_continuous(pins::kAnalogueInChannel, &Led::ADC1_IRQHandler, &b_.led);
}

std::uint16_t Measurement::sink_volts_now() const { return raw_to_Volts(Volts_raw); }

void Measurement::SDADC_handler() {
    if (b_.Started != 0 && --pause == 0) pause = kReportPause;
    fast_Sink_Volts = raw_to_Volts(Volts_raw);
    filt_Volts_raw = filter_step(filt_Volts_raw, Volts_raw);
    for (int k = 0; k < 4; ++k)
        filt_SDADC_data_raw[k] = filter_step(filt_SDADC_data_raw[k], SDADC_data_raw[k]);
    if ((filt_Volts_raw >> 4) != (prev_Volts_raw >> 4)) {
        Sink_Volts = raw_to_Volts(filt_Volts_raw);
        prev_Volts_raw = filt_Volts_raw;
    }
    update_temperatures();
}

// A temperature is recomputed when its filtered reading moves into another
// block of 128 counts, and reported then only on a pass with `pause` at 1.
void Measurement::update_temperatures() {
    for (const TemperatureSlot& t : kTemperatures) {
        const std::int16_t filt = filt_SDADC_data_raw[t.sensor];
        if ((filt >> 7) == (prev_SDADC_data_raw[t.sensor] >> 7)) continue;
        this->*t.value = raw_to_Temp(filt);
        prev_SDADC_data_raw[t.sensor] = filt;
        if (pause == 1) b_.cmds.report(&b_.usart1_io, t.report_bit);
    }
}

} // namespace backend
