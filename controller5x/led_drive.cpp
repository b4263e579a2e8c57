/*
 * Turns each channel's level into a DAC code, line states and a potentiometer setting, then trims
 * the potentiometer from the measured sink voltage. `copy_NV_to_use` builds the lookup tables from
 * the stored image; `set_DAC` and `turn_LED_On` afterwards just read them. Wiper changes are only
 * requested here, as bits in `NvImage::spi_actions`, and `write_requested_wipers` sends them from
 * the SPI task, because the potentiometers share the bus with the EEPROM. Readings flow from the
 * raw ADC array through `filter_analogue` and `refresh_temperatures` into `manage_LED`, whose fan
 * flags `manage_Fan` then combines, so the calls belong in that order.
 */
#include "led_drive.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "board5x.hpp"
#include "nv_image.hpp"
#include "ports/ports.hpp"
#include "reports.hpp"
#include "tasks/task_kit.hpp"
#include "variant.hpp"

namespace controller5x {

namespace {
// Address bits of the DAC channels on port G, cleared with the strobes.
constexpr std::uint16_t kDacSelectMask[3] = {0xE3FF, 0xD3FF, 0xC3FF};
constexpr std::uint16_t kDacStrobes = 0x0C00;
constexpr std::uint8_t kWriteWiper0 = 0x11;
// ADC3 positions.
constexpr int kSinkPos = 0, kSinkTempPos = 4, kHeadTempPos = 8, kEnvPos = 12;

// Drops the fraction and clamps to 0..100, the bounds of a `digipot_data` row: 57.9 gives 57, 130
// gives 100.
int level_index(float level) {
    const int i = static_cast<int>(level);
    return i < 0 ? 0 : i > 100 ? 100 : i;
}
} // namespace

// The reference points into the RAM image, so assigning through it does not reach the EEPROM until
// the block is scheduled.
std::uint8_t& LedDrive::wiper_max(int ch) { return c_.nv.byte(nv::kWiperMax + ch); }

// ------------------------------------------------------------ tables

std::uint16_t LedDrive::calculate_pwm(int curve, float amps, int index) {
    if (index == 0) return 0;
    // The index counts tenths of a percent, so 500 becomes 50.0.
    const auto x = static_cast<float>(index / 10.0);
    // Blends a square law with a straight line. At 100 percent q is 10, so y is 100 whatever the
    // curve; below that a larger curve bends the result down. With curve 3 at 50 percent, q is 2.5
    // and y is 7.5 + 35 = 42.5.
    const float q = x * x / 1000.0f;
    const auto linear = static_cast<float>(1.0 - curve / 10.0);
    const float y = q * static_cast<float>(curve) + linear * x;
    // Full level gives 80 codes per ampere: 2.8 A reaches 224, and y = 42.5 gives 95 after
    // truncation.
    const float code = (amps * 80.0f) * (y / 100.0f);
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(code));
}

// Adds the channel's `DAC_offset` to each entry, entry 0 included, so level 0 sits at the offset
// code. Current and offset must be set beforehand; a later change to either has no effect until
// the table is rebuilt. Index 3 is accepted because the record and table arrays have four rows.
void LedDrive::init_pwm_lookup(int ch) {
    if (ch < 0 || ch > 3) return;
    ChannelRecord& r = Channel_data[ch];
    for (int i = 0; i < 1024; ++i) {
        const std::uint32_t code = calculate_pwm(3, r.amps, i) + std::uint32_t{r.DAC_offset};
        // A code beyond the DAC's ten bits would lose its high bits and give
        // a small current for a large one; the table holds full scale instead.
        channel_pwm[ch][i] =
            static_cast<std::uint16_t>(code > kDacFullScale ? kDacFullScale : code);
    }
}

void LedDrive::init_digipot_lookup(int ch) {
    if (ch < 0 || ch > 3) return;
    // The stored maxima are read for the three driven channels; the fourth row is left uncapped at
    // 255.
    const std::uint8_t max = ch < kChannels ? wiper_max(ch) : 255;
    for (int i = 0; i <= 100; ++i) {
        // A starting guess that `manage_LED` refines later: level 0 gives 100, level 50 gives 175,
        // level 100 gives 250. With a learned maximum of 200, the last of these is held at 200.
        auto w = static_cast<unsigned>(i * 1.5 + 100.0);
        if (w > 254) w = 255;
        if (w > max) w = max;
        digipot_data[ch][i] = static_cast<std::uint8_t>(w);
    }
}

// ------------------------------------------------------------ DAC

void LedDrive::write_DAC(int ch, std::uint16_t code) {
    if (!valid(ch)) return;
    // The code fills the low ten bits and the mask pulls the address and strobe bits low. Code 5
    // on channel 0 is 0xFC05 & 0xE3FF = 0xE005, and raising the strobes makes it 0xEC05.
    const auto word = static_cast<std::uint16_t>((0xFC00u + (code % 1024u)) & kDacSelectMask[ch]);
    board::Gpio& g = c_.gpio;
    g.write_port(pins::DacPort, 0, word);
    // The data settle for 200 loop counts on the chip before the strobes rise.
    g.write_port(pins::DacPort, 0, static_cast<std::uint16_t>(word | kDacStrobes));
    // Returns the port to the all-ones idle state that `Init_GPIO` also sets, with the strobes
    // high.
    g.write_port(pins::DacPort, 0, 0xFFFF);
    last_dac[ch] = static_cast<std::uint16_t>(code % 1024u);
}

void LedDrive::set_DAC(int ch) {
    if (!valid(ch)) return;
    // Table entries are tenths of a percent but the level is cut to whole percent first, so 42.7
    // reads entry 420 and the highest entry used here is 1000.
    const int i = (static_cast<int>(Channel_data[ch].level) & 0xFF);
    write_DAC(ch, channel_pwm[ch][(i > 100 ? 100 : i) * 10]);
}

// ------------------------------------------------------------ lines

void LedDrive::enable_LED(int ch) {
    // The enable, supply and pull-up lines are active low: false switches them on.
    if (valid(ch)) c_.gpio.write(pins::LedEnable[ch], false);
}
void LedDrive::disable_LED(int ch) {
    if (valid(ch)) c_.gpio.write(pins::LedEnable[ch], true);
}
// This class has no counterpart that raises the supply line, so `turn_LED_Off` leaves the supply
// enabled.
void LedDrive::enable_psu(int ch) {
    if (valid(ch)) c_.gpio.write(pins::LedSupplyEnable[ch], false);
}
void LedDrive::enable_analogue_pullup(int ch) {
    if (valid(ch)) c_.gpio.write(pins::AnaloguePullup[ch], false);
}
void LedDrive::disable_analogue_pullup(int ch) {
    if (valid(ch)) c_.gpio.write(pins::AnaloguePullup[ch], true);
}

// ------------------------------------------------------------ switching

void LedDrive::turn_LED_On(int ch) {
    if (!valid(ch)) return;
    ChannelRecord& r = Channel_data[ch];
    // The wiper is only requested here; the SPI task sends it later, so the LED line may switch
    // before the potentiometer has moved.
    r.digipot = digipot_data[ch][level_index(r.level)];
    request_wiper(ch);
    enable_psu(ch);
    enable_analogue_pullup(ch);
    r.flags |= chan_flag::on;
    // A channel at level zero still counts as on, so regulation runs for it, but its LED line
    // stays off and its TTL ready bit is cleared.
    if (r.level > 0.0f) {
        enable_LED(ch);
        TTL_LEDs_Ready = static_cast<std::uint16_t>(TTL_LEDs_Ready | kTtlLedBits[ch]);
    } else {
        disable_LED(ch);
        TTL_LEDs_Ready = static_cast<std::uint16_t>(TTL_LEDs_Ready & ~kTtlLedBits[ch]);
    }
}

void LedDrive::turn_LED_Off(int ch) {
    if (!valid(ch)) return;
    ChannelRecord& r = Channel_data[ch];
    // An off channel rests at the wiper setting for full level, whatever its own level is.
    r.digipot = digipot_data[ch][100];
    request_wiper(ch);
    disable_LED(ch);
    disable_analogue_pullup(ch);
    // The ready bit goes only together with the on flag; a channel that was already off keeps
    // whatever ready bit it has.
    if (r.flags & chan_flag::on) {
        r.flags = static_cast<std::uint8_t>(r.flags & ~chan_flag::on);
        TTL_LEDs_Ready = static_cast<std::uint16_t>(TTL_LEDs_Ready & ~kTtlLedBits[ch]);
    }
}

// Selected channels at 0.1 or below are skipped and do not get the on flag, unlike a direct
// `turn_LED_On` at level zero.
void LedDrive::turn_Sel_LEDs_On() {
    for (int ch = 0; ch < kChannels; ++ch)
        if ((Channel_data[ch].flags & chan_flag::selected) && Channel_data[ch].level > 0.1f)
            turn_LED_On(ch);
}

void LedDrive::turn_Sel_LEDs_Off() {
    for (int ch = 0; ch < kChannels; ++ch)
        if (Channel_data[ch].flags & chan_flag::selected) turn_LED_Off(ch);
}

// ------------------------------------------------------------ regulation

void LedDrive::refresh_sink_volts(int ch) {
    if (valid(ch)) Sink_Volts[ch] = raw_to_Volts(sink_reading(ch));
}

// Steers the wiper of a lit channel so that its sink voltage settles between 80 and 100, then
// updates the heat flags whether or not it is lit. It works on the last stored readings, so
// `refresh_sink_volts` and `refresh_temperatures` must have run first.
void LedDrive::manage_LED(int ch) {
    if (!valid(ch)) return;
    ChannelRecord& r = Channel_data[ch];
    if (r.flags & chan_flag::on) {
        const std::uint16_t v = Sink_Volts[ch];
        if (v > 100) {
            if (r.digipot != 0) {
                // Too much voltage is taken off one step per call, and the result is learned in
                // the table so the next switch-on starts there. Adding 0.3 picks the entry: level
                // 42.8 goes to 43, 42.5 to 42.
                --r.digipot;
                const int i = static_cast<int>(r.level + 0.3f);
                digipot_data[ch][i < 0 ? 0 : i > 100 ? 100 : i] = r.digipot;
                request_wiper(ch);
            }
        } else if (v < 80) {
            // Too little voltage is corrected faster, five steps per call. The limit of 251 keeps
            // the byte from wrapping: 250 goes to 255 and stops there. The learned maximum follows
            // the wiper up.
            if (r.digipot < 251) {
                r.digipot = static_cast<std::uint8_t>(r.digipot + 5);
                if (r.digipot > wiper_max(ch)) wiper_max(ch) = r.digipot;
                request_wiper(ch);
            }
        } else if (v > 94) {
            // From 95 to 100 the setting is good enough to remember. The comparison avoids
            // rewriting the EEPROM while the wiper stands still; from 80 to 94 nothing changes.
            if (wiper_max(ch) != r.digipot) {
                wiper_max(ch) = r.digipot;
                c_.nv.schedule(nv::kBlockDisplay, 100);
            }
        }
    }
    // Temperatures are in tenths of a degree. The sink is hot from 90.0 and wants the fan from
    // 30.0, so 450 clears `sink_hot` but keeps `fan_sink`. The head follows the same pattern with
    // 60.0 as its hot limit.
    const std::uint16_t sink = Sink_Temps[ch], head = LAM_Temps[ch];
    if (sink >= 900)
        r.flags |= chan_flag::sink_hot | chan_flag::fan_sink;
    else if (sink >= 300)
        r.flags = static_cast<std::uint8_t>((r.flags & ~chan_flag::sink_hot) | chan_flag::fan_sink);
    else
        r.flags = static_cast<std::uint8_t>(r.flags & ~chan_flag::fan_sink);
    if (head >= 600)
        r.flags |= chan_flag::head_hot | chan_flag::fan_head;
    else if (head >= 300)
        r.flags = static_cast<std::uint8_t>((r.flags & ~chan_flag::head_hot) | chan_flag::fan_head);
    else
        r.flags = static_cast<std::uint8_t>(r.flags & ~chan_flag::fan_head);
}

// One channel asking is enough to run the shared fan, so it stops only when no channel has a sink
// or head request left.
void LedDrive::manage_Fan() {
    bool wanted = false;
    for (int ch = 0; ch < kChannels; ++ch)
        if (Channel_data[ch].flags & (chan_flag::fan_sink | chan_flag::fan_head)) wanted = true;
    c_.gpio.write(pins::FanOut, wanted);
}

// Finds for each channel the smallest DAC code that makes its sink voltage drop, which marks where
// current starts to flow. The search pauses between steps, so it must run in a task. It stores the
// offset without rebuilding the PWM table.
void LedDrive::Find_DAC_Offsets() {
    calibrating = 1;
    for (int ch = 0; ch < kChannels; ++ch) write_DAC(ch, 0);
    c_.kit.Pause_ms(20);
    for (int ch = 0; ch < kChannels; ++ch) {
        std::uint16_t code = 0;
        refresh_sink_volts(ch);
        // The target is 50 below the reading taken before the LED line is enabled: 300 gives 250.
        // Signed arithmetic lets a reading under 50 give a negative target instead of wrapping;
        // the search then ends at code 50.
        const int limit = int{Sink_Volts[ch]} - 50;
        enable_LED(ch);
        c_.kit.Pause_ms(kOneTick);
        refresh_sink_volts(ch);
        while (int{Sink_Volts[ch]} > limit && code < 50) {
            ++code;
            write_DAC(ch, code);
            // Waits a tick so that the next reading reflects the code just written.
            c_.kit.Pause_ms(kOneTick);
            refresh_sink_volts(ch);
        }
        write_DAC(ch, code);
        Channel_data[ch].DAC_offset = code;
        disable_LED(ch);
    }
    calibrating = 0;
    calibrated = 1;
}

// ------------------------------------------------------------ measurement

Port LedDrive::pod() const { return &c_.ports.pod_io; }

void LedDrive::Init_Analogue() { c_.adc3.start_circular(ADC3_data_raw, kAdcInputs); }

// A low-pass filter that keeps 255/256 of the old value and adds a sixteenth of the new one, so it
// settles near 16 times the raw reading. `raw_to_Temp` removes that factor. The sink voltages at
// the front of the array are skipped, so regulation sees them without this delay.
void LedDrive::filter_analogue() {
    for (int i = kSinkTempPos; i < kAdcInputs; ++i)
        ADC3_data_LPF[i] =
            static_cast<std::uint16_t>((((ADC3_data_LPF[i] * 255u) >> 4) + ADC3_data_raw[i]) >> 4);
}

// Scales a ten-bit reading to 0..699; 512 becomes 350.
std::uint16_t LedDrive::raw_to_Volts(std::uint16_t v) {
    return static_cast<std::uint16_t>((700u * v) >> 10);
}

std::uint16_t LedDrive::raw_to_Temp(std::uint16_t filtered) {
    const int v = filtered >> 4;
    // The ends of the range bypass the formula: a very low reading counts as extremely hot and
    // sets the hot flags, a very high one as 0.
    if (v < 101) return 9999;
    if (v >= 1000) return 0;
    // Derives the sensor resistance from the divider reading and applies the beta equation around
    // 10000. A filtered value of 8192 gives v = 512, r = 10000, a logarithm of zero and so 298.15
    // K, returned as 251 tenths. Results below zero are held at 0.
    const int r = 10240000 / (1024 - v) - 10000;
    const double t = 1.0 / (0.0033540164346805303 + 0.00029171528588098014 * std::log(r / 10000.0));
    const float c = (static_cast<float>(t) - 273.0f) * 10.0f;
    return c < 0.0f ? 0 : static_cast<std::uint16_t>(c);
}

void LedDrive::refresh_temperatures() {
    for (int ch = 0; ch < kChannels; ++ch) {
        Sink_Temps[ch] = raw_to_Temp(ADC3_data_LPF[kSinkTempPos + ch]);
        LAM_Temps[ch] = raw_to_Temp(ADC3_data_LPF[kHeadTempPos + ch]);
    }
    // The two environment inputs are stored in swapped order: position 13 goes to entry 0,
    // position 12 to entry 1.
    Env_Temps[0] = raw_to_Temp(ADC3_data_LPF[kEnvPos + 1]);
    Env_Temps[1] = raw_to_Temp(ADC3_data_LPF[kEnvPos]);
}

// ------------------------------------------------------------ pod reports

void LedDrive::send_Temp(char kind, char channel) {
    if (c_.reports.multicast_Temps == 0) return;
    std::uint16_t value = 0;
    char letter = channel;
    // For kind E the channel is the number 0 or 1, not a letter, and it is sent as C or A.
    if (kind == 'E') {
        if (channel != 0 && channel != 1) return;
        value = Env_Temps[static_cast<int>(channel)];
        letter = channel == 0 ? 'C' : 'A';
    } else {
        const int ch = Variant::led_index(channel);
        if (ch < 0) return;
        if (kind == 'L')
            value = LAM_Temps[ch];
        else if (kind == 'S')
            value = Sink_Temps[ch];
        else
            return;
    }
    char line[16];
    // Sent in whole degrees: 251 for head A becomes TLA0025 and a carriage return.
    std::snprintf(line, sizeof line, "T%c%c%04d\r", kind, letter, value / 10);
    velk::stream_tx_puts(pod(), line);
}

void LedDrive::send_Volts(char channel) {
    if (c_.reports.multicast_Volts == 0) return;
    const int ch = Variant::led_index(channel);
    if (ch < 0) return;
    char line[16];
    // The remainder keeps the field at three digits; a reading of 95 on channel A is sent as
    // TVA0095.
    std::snprintf(line, sizeof line, "TV%c0%03d\r", channel, Sink_Volts[ch] % 1000);
    velk::stream_tx_puts(pod(), line);
}

// ------------------------------------------------------------ potentiometers

void LedDrive::request_wiper(int ch) {
    if (valid(ch)) c_.nv.spi_actions = static_cast<std::uint8_t>(c_.nv.spi_actions | (1u << ch));
}

void LedDrive::write_DigiPot(int ch) {
    if (!valid(ch)) return;
    board::Gpio& g = c_.gpio;
    // The frame lives on the stack and DMA reads it from there, so the function must not return,
    // nor release the select line, before the transfer ends.
    const std::uint8_t frame[2] = {kWriteWiper0, Channel_data[ch].digipot};
    g.write(pins::DigipotSelect[ch], false);
    c_.spi3.dma_transfer(frame, nullptr, sizeof frame);
    while (c_.spi3.dma_busy()) c_.kit.Pause_ms(kOneTick);
    g.write(pins::DigipotSelect[ch], true);
}

void LedDrive::write_requested_wipers() {
    board::Gpio& g = c_.gpio;
    for (int ch = 0; ch < kChannels; ++ch) {
        if ((c_.nv.spi_actions & (1u << ch)) == 0) continue;
        // Deselects the EEPROM and the potentiometers first, so that a single device listens to
        // the frame.
        g.write(pins::EepromSelect, true);
        for (board::Pin p : pins::DigipotSelect) g.write(p, true);
        c_.kit.Pause_ms(kOneTick);
        // The request is cleared before the transfer, so one made meanwhile sets the bit again and
        // the newer value goes out on the next pass.
        c_.nv.spi_actions = static_cast<std::uint8_t>(c_.nv.spi_actions & ~(1u << ch));
        write_DigiPot(ch);
    }
}

// ------------------------------------------------------------ PWM

void LedDrive::Init_PWM() {
    constexpr std::uint32_t kSystemClock = 120'000'000;
    for (std::uint8_t n = 1; n <= 4; ++n) {
        // The divider works out as 120 / 20 - 1 = 5. Outputs 1 and 3 differ from 2 and 4 in one
        // setting.
        c_.tim3.start(board::PwmConfig{kSystemClock,
                                       static_cast<std::uint16_t>(kSystemClock / 20'000'000 - 1),
                                       39, n, n == 1 || n == 3, true});
        c_.tim3.set_compare(n, 29);
    }
}

// ------------------------------------------------------------ stored data

void LedDrive::copy_NV_to_use() {
    NvImage& nv = c_.nv;
    // Defaults and the model repair must come before the loop, which copies whatever the image
    // then holds.
    if (nv.needs_init()) nv.init_NV_data();
    nv.repair_model();
    for (int ch = 0; ch < kChannels; ++ch) {
        ChannelRecord& r = Channel_data[ch];
        const std::size_t base = nv::kChannel[ch];
        // Stored in tenths of an ampere: 28 becomes 2.8 A.
        r.amps = static_cast<float>(nv.byte(base)) / 10.0f;
        r.level = static_cast<float>(nv.byte(nv::kIntensity + ch));
        if (nv.byte(nv::kSelected) & (1u << ch))
            r.flags |= chan_flag::selected;
        else
            r.flags = static_cast<std::uint8_t>(r.flags & ~chan_flag::selected);
        std::memcpy(r.label, nv.NV_Data + base + nv::kLabel, 10);
        // Copies three spaces and the terminator, so the label ends even when the ten stored bytes
        // hold no zero.
        std::memcpy(r.label + 10, "   ", 4);
        // The tables need the current set above, and `set_DAC` needs the finished table and the
        // level. No LED is switched on here.
        init_pwm_lookup(ch);
        init_digipot_lookup(ch);
        set_DAC(ch);
    }
}

} // namespace controller5x
