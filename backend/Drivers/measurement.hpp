// The module's measurements: the sigma-delta converters (three thermistors
// and the sink voltage), their filters and conversions, the report rhythm,
// and the set-up of the converters the LED drive uses.
#pragma once
#include <cstdint>

#include "backend/image_fwd.hpp"
#include "board/analog.hpp"

namespace backend {

class Commands;
class Led;

class Measurement {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Sdadc& sdadc1; // the thermistors
        board::Sdadc& sdadc2; // the sink voltage
        board::ContinuousAdc& adc1;
        Led& led; // its converters are set up here
        Commands& cmds;
        velk::stream_io& usart1_io;  // where the measurement lines go
        const std::uint8_t& Started; // the Ticker's start phase is over
    };
    explicit Measurement(const Context& b) : b_(b) {}

    enum Sensor : int { kPsu = 0, kSink = 1, kLam = 2, kSpare = 3 };

    // Written by the converters' DMA.
    std::int16_t SDADC_data_raw[4]{};
    std::int16_t Volts_raw = 0;

    std::int16_t filt_SDADC_data_raw[4]{};
    std::int16_t filt_Volts_raw = 0;
    std::int16_t prev_SDADC_data_raw[4]{};
    std::int16_t prev_Volts_raw = 0;

    std::uint16_t fast_Sink_Volts = 0;
    std::uint16_t Sink_Volts = 0;
    std::int16_t PSU_Temp = 0;
    std::int16_t Sink_Temp = 0;
    std::int16_t LAM_Temp = 0;

    std::uint8_t pause = 255;

    void Init_Analogue();
    void Init_SDADC();
    void Init_ADC1_IRQ();
    void SDADC_handler();
    // The sink voltage of the present reading (the offset search reads it).
    std::uint16_t sink_volts_now() const;

  private:
    void update_temperatures();
    Context b_;
};

} // namespace backend
