// The operations of the module command language: the channel record they
// change, the status, trigger-status, fan and report lines they send.
#pragma once
#include <cstdint>

#include "backend/image_fwd.hpp"
#include "board/periph.hpp"

namespace backend {

class Led;
class Measurement;

struct Channel_record {
    std::uint8_t flags = 0;
    float LED_amps = 2.0f;
    std::uint16_t LED_DAC_offset = 300;
    std::uint16_t Ext_DAC_offset = 300;
    std::uint8_t LED_curve = 3;
    std::uint8_t LED_level = 0;
    std::uint8_t Ext_level = 0;
    std::uint8_t digipot = 0;
    char LED_chan = '?';
    char Ext_chan = 0;
};

enum ChannelFlag : std::uint8_t {
    CH_LED_ON = 1,
    CH_LED_SEL = 2,
    CH_ANALOGUE = 4,
    CH_EXT_ON = 8,
    CH_EXT_SEL = 16,
    CH_LAM_HOT = 32,
    CH_SINK_HOT = 64,
    CH_PSU_HOT = 128,
};

// The one letter lookup: A-D the LED output (0-3), E-H the Ext output
// (4-7), S the LED output without its letter, T the switch-off with the Ext
// path; kNoChannel for a letter no command names (the '?' of a record no
// command has named yet).
inline constexpr int kIdxS = 8;
inline constexpr int kIdxT = 9;
inline constexpr int kNoChannel = -1;
constexpr int chan_index(char letter) {
    if (letter >= 'A' && letter <= 'H') return letter - 'A';
    if (letter == 'S') return kIdxS;
    if (letter == 'T') return kIdxT;
    return kNoChannel;
}
constexpr bool is_led_letter_idx(int idx) { return idx >= 0 && idx <= 3; }
constexpr bool is_led_idx(int idx) { return is_led_letter_idx(idx) || idx == kIdxS; }
constexpr bool is_ext_idx(int idx) { return idx >= 4 && idx <= 7; }
// An output with a letter of its own, LED or Ext.
constexpr bool is_output_idx(int idx) { return is_led_letter_idx(idx) || is_ext_idx(idx); }

// Report mask bits, sent in the order of kReportOrder.
enum ReportBit : std::uint8_t {
    kReportFirmware = 1,
    kReportHardware = 2,
    kReportLamTemp = 4,
    kReportPsuTemp = 8,
    kReportSinkTemp = 16,
    kReportSinkVolts = 32,
};

inline constexpr int kBuildNumber = 250;
constexpr int getBuildNumber() { return kBuildNumber; }

class Commands {
  public:
    // The module's scanner runs over these operations directly.
    using Port = backend::Port;
    // What this component reaches of the image.
    struct Context {
        board::Gpio& gpio; // the Ext path line
        Led& led;
        const Measurement& meas; // the measurement lines
    };
    explicit Commands(const Context& b) : b_(b) {}

    Channel_record Channel_data{};
    std::uint8_t Telemetry = 0;

    void Init_Data();

    void chans_query(Port p);
    void chan_state_query(Port p, char letter);
    void set_chan_on(Port p, char letter);
    void set_chan_off(Port p, char letter);
    void select_chan(Port p, char letter);
    void deselect_chan(Port p, char letter);
    void set_chan_level(Port p, char letter, std::uint8_t level);
    void set_chan(Port p, char letter, const char* digits, char state);
    void parse_CSS(Port p, const char* text);
    void set_Analogue_Control(Port p, char letter, bool on);
    void select_LED(Port p, char digit);
    void telemetry(Port p, std::uint8_t on);
    void set_LED_amps(Port p, char index, std::uint16_t value);
    void set_LED_curve(Port p, char index, std::uint8_t curve);

    // Reserved commands: consumed so they are never misread, no effect.
    void pulse_chan(Port, char) {}
    void arm_none(Port) {}
    void arm_trigger(Port, char, char) {}
    void arm_seq(Port, char) {}
    void seq_append(Port, char, std::uint32_t) {}
    void set_LED_label(Port, char, const char*) {}
    void set_LAM(Port, char, const char*) {}
    void func_generator(Port, char, const char*) {}
    void stop(Port) {}
    void reset(Port) {}

    void report(Port p, std::uint8_t mask);
    void send_Chan_Status(Port p, int idx);
    void send_TTL_Status(Port p, int idx);
    void send_fan_request(Port p, bool on);

    bool flag(std::uint8_t f) const { return (Channel_data.flags & f) != 0; }
    void set_flag(std::uint8_t f, bool on);

  private:
    void apply_led_group(Port p, char letter, bool selected, bool on, std::uint8_t level);
    void apply_ext_group(Port p, char letter, bool selected, bool on, std::uint8_t level);
    Context b_;
};

} // namespace backend
