// The direct LED drive of the three channels: the 10-bit parallel DAC on
// port G, the enable, supply and pull-up lines, the digital potentiometers
// that trim each LED supply (on SPI3 with the EEPROM), the ADC3 readings of
// sink voltages and temperatures, the sink-voltage regulation with its
// learned wiper table, temperature supervision with the fan, and the TIM3
// PWM outputs.
#pragma once
#include <cstdint>

#include "board/periph.hpp"
#include "board/pwm.hpp"
#include "port.hpp"

namespace controller5x {

class NvImage;
class Ports;
class Reports;
class TaskKit;

// A pause of one kernel tick: `Pause_ms` waits until now + ms - 1, so one
// millisecond is asked for as two.
inline constexpr std::uint16_t kOneTick = 2;

namespace chan_flag {
inline constexpr std::uint8_t on = 1, selected = 2, fan_sink = 4, fan_head = 8, head_hot = 16,
                              sink_hot = 32;
}

struct ChannelRecord {
    std::uint8_t flags = 0;
    float level = 0.0f;
    std::uint16_t DAC_offset = 0;
    float amps = 0.0f;
    std::uint8_t digipot = 0;
    char label[14]{}; // ten bytes from the stored data, three spaces, a zero
};

class LedDrive {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Gpio& gpio;
        board::Spi& spi3; // the potentiometers' bus
        board::Adc& adc3;
        board::PwmTimer& tim3;
        TaskKit& kit;
        NvImage& nv;
        Ports& ports;
        Reports& reports; // the telemetry subscriptions
    };
    explicit LedDrive(const Context& c) : c_(c) {}

    // `copy_NV_to_use`: puts the stored data in use (initialising them
    // first when their versions or the option reset bit ask for it): each
    // channel's current, level, selection and label, its tables and DAC.
    void copy_NV_to_use();

    static constexpr int kChannels = 3;
    static constexpr std::uint16_t kTtlLedBits[kChannels] = {0x4000, 0x2000, 0x1000};
    static constexpr int kAdcInputs = 14;
    // The highest code the DAC takes; a table entry above it is held there.
    static constexpr std::uint16_t kDacFullScale = 1023;

    ChannelRecord Channel_data[4]{};
    std::uint16_t channel_pwm[4][1024]{};
    std::uint8_t digipot_data[4][101]{};
    std::uint16_t Sink_Volts[kChannels]{}, Sink_Temps[kChannels]{}, LAM_Temps[kChannels]{};
    std::uint16_t Env_Temps[2]{};
    std::uint16_t ADC3_data_raw[kAdcInputs]{};
    std::uint16_t ADC3_data_LPF[kAdcInputs]{};
    std::uint8_t calibrating = 0, calibrated = 0;
    std::uint16_t TTL_LEDs_Ready = 0, TTL_LEDs_On = 0;
    std::uint16_t last_dac[kChannels]{}; // what each DAC channel was last given

    // Tables.
    static std::uint16_t calculate_pwm(int curve, float amps, int index);
    void init_pwm_lookup(int ch);
    void init_digipot_lookup(int ch);

    // DAC.
    void write_DAC(int ch, std::uint16_t code);
    void set_DAC(int ch);

    // Lines.
    void enable_LED(int ch);
    void disable_LED(int ch);
    void enable_psu(int ch);
    void enable_analogue_pullup(int ch);
    void disable_analogue_pullup(int ch);

    void turn_LED_On(int ch);
    void turn_LED_Off(int ch);
    void turn_Sel_LEDs_On();
    void turn_Sel_LEDs_Off();

    // Regulation and supervision.
    void refresh_sink_volts(int ch);
    void manage_LED(int ch);
    void manage_Fan();
    void Find_DAC_Offsets();
    void filter_analogue();
    void refresh_temperatures();
    static std::uint16_t raw_to_Volts(std::uint16_t v);
    static std::uint16_t raw_to_Temp(std::uint16_t filtered);

    // Pod reports.
    void send_Temp(char kind, char channel);
    void send_Volts(char channel);

    // Potentiometers, from the SPI task.
    void request_wiper(int ch);
    void write_requested_wipers();
    void write_DigiPot(int ch);

    void Init_PWM();
    void Init_Analogue();

  private:
    static bool valid(int ch) { return ch >= 0 && ch < kChannels; }
    // The stored wiper maximum of a channel (its byte of the RAM image).
    std::uint8_t& wiper_max(int ch);
    std::uint16_t sink_reading(int ch) const { return ADC3_data_raw[ch]; }
    Port pod() const;
    Context c_;
};

} // namespace controller5x
