// The channel model: on/off, selection, levels, control flags, telemetry values.
#pragma once
#include "controller7k/variant/controller_ns.hpp"
#include <cstdint>

#include "board/periph.hpp"
#include "c7k_stored_layout.hpp"
#include "port.hpp"
#include "variant.hpp"
#include "velk/stream_io.hpp"

namespace QV_CONTROLLER_NS {

class NvStore;
class Ports;
class Reports;

// The run-time record of one channel A to H; never stored.
struct ChannelRecord {
    std::uint8_t flags = 0;
    std::uint16_t lam_temp = 0;  // LED temperature, in the module's units
    std::uint16_t psu_temp = 0;  // power-supply temperature
    std::uint16_t sink_temp = 0; // heat-sink temperature
    std::uint16_t volts = 0;
    std::uint8_t usage_level = 0; // the LED's level at start-up, as an integer
};

// Option bits of `options` that change switching.
namespace option {
constexpr std::uint32_t deselect_switches_off = 1u << 1; // a CSS "X" group also switches off
constexpr std::uint32_t off_deselects = 1u << 2;         // switching off deselects the LED
constexpr std::uint32_t on_selects = 1u << 3;            // switching on selects the LED
constexpr unsigned kCount = Variant::kOptionCount;       // set and reported by number
} // namespace option

class Channels {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Gpio& gpio;
        NvStore& nv;
        Ports& ports;
        Reports& reports;
    };
    explicit Channels(const Context& c) : c_(c) {}

    // Bits of ChannelRecord::flags.
    static constexpr std::uint8_t kOn = 0x01;
    static constexpr std::uint8_t kCoolDemand = 0x02;
    static constexpr std::uint8_t kPsuHot = 0x04;
    static constexpr std::uint8_t kSinkHot = 0x08;

    // Channel indices beyond the eight LED-carrying channels.
    static constexpr std::uint8_t kAllSelected = 8;
    static constexpr std::uint8_t kTtl = 9;

    ChannelRecord Channel_data[kChannels]{};
    std::uint8_t Global_OnOff = 0;     // 1 after the last global switch-on
    std::uint8_t Positioner_OnOff = 0; // 1 while manual positioning switches arriving channels on

    // The LED record in the light path of channel index 0 to 7, or null when
    // the index or the stored record number is out of range.
    LedRecord* chan_led(int idx);
    const LedRecord* chan_led(int idx) const;
    bool is_on(int idx) const {
        return idx >= 0 && idx < static_cast<int>(kChannels) &&
               (Channel_data[idx].flags & kOn) != 0;
    }

    void set_chan_on(Port port, char letter);
    void set_chan_off(Port port, char letter);
    void set_chan_idx_on(Port port, int idx);
    void set_chan_idx_off(Port port, int idx);
    void csn(Port port);
    void csf(Port port);
    void select_chan(Port port, char letter);
    void deselect_chan(Port port, char letter);
    void pulse_chan(Port port, char letter);
    void inc_chan_level(Port port, char letter);
    void dec_chan_level(Port port, char letter);
    void set_chan_level(Port port, char letter, int n);
    void set_chan_state(Port port, char letter, char selection, char on_off, std::uint16_t level);
    void parse_CSS(Port port, const char* text);
    void set_chan_state_from_backend(Port port, char letter, char on_off, std::uint16_t level);
    void set_Analogue_Control(Port port, char letter, int on);
    void set_TTL_Control(Port port, char letter, int on);
    void set_preference(Port port, const char* text);
    void store_temp(Port port, char letter, char kind, const char* digits);
    void store_volts(Port port, char letter, const char* digits);

    void set_TTL_out_high();
    void set_TTL_out_low();

  private:
    bool brightest_level(float& m) const;
    bool option_set(std::uint32_t bit) const;
    void set_flag(int idx, std::uint8_t flag, bool on);
    void set_led_flag(int idx, std::uint8_t flag, bool on);
    void step_chan_level(Port port, char letter, float step);
    void step_group_up(Port port);
    void step_group_down(Port port);
    void set_control_flag(Port port, char letter, int on, std::uint8_t flag, const char* prefix);

    Context c_;
};

} // namespace QV_CONTROLLER_NS
