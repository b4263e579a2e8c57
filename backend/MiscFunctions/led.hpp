// LED drive: the linearisation tables, switching the LED and Ext outputs,
// the LED position, the offset search, sink-voltage regulation through the
// digital potentiometer, temperature supervision with fan requests, and the
// analogue mode.
#pragma once
#include <cstdint>

#include "backend/image_fwd.hpp"
#include "board/analog.hpp"
#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "board/spi_word.hpp"

namespace backend {

class Commands;
class Measurement;

inline constexpr int kTableSize = 1024;
inline constexpr int kDigipotEntries = 101;

// One LED table entry before the final step: curve n weighs the squared term
// with n itself, so curve 0 is linear with full scale amps x 80 codes above
// the offset and higher curves are steeper.
std::uint16_t LED_Linearise(int i, std::uint8_t curve, float amps, std::uint16_t offset);
// One Ext table entry: 15 codes per tenth of a percent above the offset.
std::uint16_t Ext_Linearise(int i, std::uint16_t offset);

class Led {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        board::Gpio& gpio; // drive, enable, position and potentiometer lines
        board::Dac& dac1;  // LED current reference
        board::Dac& dac2;  // Ext output
        board::SpiWord& spi1;
        board::ContinuousAdc& adc1;
        Commands& cmds; // the channel record and the fan line
        Measurement& meas;
        std::uint32_t& spi_actions; // the Ticker writes the potentiometer
        velk::stream_io& usart1_io;
        const std::uint16_t& ms_per_tick;
    };
    explicit Led(const Context& b) : b_(b) {}

    std::uint16_t LED_DACVals[kTableSize]{};
    std::uint16_t Ext_DACVals[kTableSize]{};
    std::uint8_t digipot_data[kDigipotEntries]{};

    std::uint8_t calibrating = 0;
    std::uint8_t analogue_mode = 0; // read by the ADC interrupt
    // Fan request bits: 1 LED head, 2 power supply, 4 heat sink.
    std::uint8_t Fan_RQ = 0;
    std::uint8_t prev_Fan_RQ = 0;

    enum FanBit : std::uint8_t { kFanLam = 1, kFanPsu = 2, kFanSink = 4 };

    void Init_DACs();
    void Init_SPI();
    void Init_DACVals();
    void init_digipot_lookup();
    void write_DAC_LED(std::uint16_t code);
    void write_DAC_Ext(std::uint16_t code);

    void enable_LED_drive();
    void disable_LED_drive();
    void turn_LED_On();
    void turn_LED_Off();
    void turn_Ext_On();
    void turn_Ext_Off();
    void csf();
    void select_LED_position(int position);
    void deselect_LED_positions();
    void set_analogue_mode(std::uint8_t on);

    void Find_DAC_Offsets();
    void manage_LED();
    void SPI_event_handler();
    static void ADC1_IRQHandler(void* self);

  private:
    void regulate_sink_voltage();
    void supervise_temperatures();
    void write_DigiPot();
    void analogue_inputs_changed();
    void follow_analogue_input(std::uint16_t reading);
    void pause(std::uint16_t ms);
    Context b_;
};

} // namespace backend
