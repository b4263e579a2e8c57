#include "channels.hpp"

#include <cstring>

#include "board5x.hpp"
#include "host_replies/report_forms.hpp"
#include "led_drive.hpp"
#include "nv_image.hpp"
#include "ports/ports.hpp"
#include "reports.hpp"
#include "velk/text.hpp"

namespace controller5x {

namespace {
constexpr int kChannels = LedDrive::kChannels;
constexpr const char* kPodSelect[kChannels] = {"CAS\n", "CBS\n", "CCS\n"};
constexpr const char* kPodDeselect[kChannels] = {"CAX\n", "CBX\n", "CCX\n"};

// The sums and the product f x 0.1 in double precision, rounded to single.
float scale_up(float x, float f) {
    const auto a = static_cast<float>(double{x} + 0.1);
    const auto b = static_cast<float>(double{f} * 0.1);
    return a * f - b;
}
float scale_down(float x, float f) {
    const auto a = static_cast<float>(double{x} - 0.1);
    const auto b = static_cast<float>(double{f} * 0.1);
    return a * f + b;
}
} // namespace

bool Channels::option_set(int n) const { return (c_.nv.byte(nv::kOptions) & (1u << n)) != 0; }

bool Channels::busy() const { return c_.drive.calibrating != 0; }

void Channels::set_selected(int ch, bool on) {
    ChannelRecord& r = c_.drive.Channel_data[ch];
    std::uint8_t& sel = c_.nv.byte(nv::kSelected);
    if (on) {
        r.flags |= chan_flag::selected;
        sel = static_cast<std::uint8_t>(sel | (1u << ch));
    } else {
        r.flags = static_cast<std::uint8_t>(r.flags & ~chan_flag::selected);
        sel = static_cast<std::uint8_t>(sel & ~(1u << ch));
    }
}

void Channels::update_ready(int ch, float threshold) {
    LedDrive& d = c_.drive;
    const ChannelRecord& r = d.Channel_data[ch];
    if (r.level > threshold && (threshold > 0.0f || (r.flags & chan_flag::selected)))
        d.TTL_LEDs_Ready = static_cast<std::uint16_t>(d.TTL_LEDs_Ready | LedDrive::kTtlLedBits[ch]);
    else
        d.TTL_LEDs_Ready =
            static_cast<std::uint16_t>(d.TTL_LEDs_Ready & ~LedDrive::kTtlLedBits[ch]);
}

void Channels::csn(Port port) {
    Global_OnOff = 1;
    for (int ch = 0; ch < kChannels; ++ch)
        if (c_.drive.Channel_data[ch].flags & chan_flag::selected) {
            c_.drive.turn_LED_On(ch);
            c_.reports.send_Chan_Status(port, ch);
        }
}

void Channels::csf(Port port) {
    Global_OnOff = 0;
    for (int ch = 0; ch < kChannels; ++ch)
        if (c_.drive.Channel_data[ch].flags & chan_flag::selected) {
            c_.drive.turn_LED_Off(ch);
            c_.reports.send_Chan_Status(port, ch);
        }
}

void Channels::set_chan_on(Port port, char letter) {
    if (busy()) return;
    const int idx = Variant::chan_index(letter);
    if (idx >= 0 && idx < kChannels) {
        c_.drive.turn_LED_On(idx);
        if (option_set(3)) c_.drive.Channel_data[idx].flags |= chan_flag::selected;
        c_.reports.send_Chan_Status(port, idx);
    } else if (idx == Variant::kIndexS) {
        csn(port);
        c_.reports.send_CSS_report(port);
    } else if (idx == Variant::kIndexT) {
        c_.gpio.write(pins::TtlOut, true);
    }
}

void Channels::set_chan_off(Port port, char letter) {
    if (busy()) return;
    const int idx = Variant::chan_index(letter);
    if (idx >= 0 && idx < kChannels) {
        c_.drive.turn_LED_Off(idx);
        if (option_set(2))
            c_.drive.Channel_data[idx].flags =
                static_cast<std::uint8_t>(c_.drive.Channel_data[idx].flags & ~chan_flag::selected);
        c_.reports.send_Chan_Status(port, idx);
    } else if (idx == Variant::kIndexS) {
        csf(port);
        c_.reports.send_CSS_report(port);
    } else if (idx == Variant::kIndexT) {
        c_.gpio.write(pins::TtlOut, false);
    }
}

void Channels::select_chan(Port, char letter) {
    const int ch = Variant::led_index(letter);
    if (ch < 0) return;
    set_selected(ch, true);
    c_.nv.schedule(nv::kBlockDisplay);
    velk::stream_tx_puts(pod(), kPodSelect[ch]);
}

void Channels::deselect_chan(Port, char letter) {
    const int ch = Variant::led_index(letter);
    if (ch < 0) return;
    set_selected(ch, false);
    c_.nv.schedule(nv::kBlockDisplay);
    velk::stream_tx_puts(pod(), kPodDeselect[ch]);
}

void Channels::pulse_chan(Port, char) {}

void Channels::set_chan_level(Port port, char letter, int n) {
    const int ch = Variant::led_index(letter);
    if (ch < 0 || busy()) return;
    if (n >= 0 && n <= 100) {
        ChannelRecord& r = c_.drive.Channel_data[ch];
        r.level = static_cast<float>(n);
        c_.nv.byte(nv::kIntensity + ch) = static_cast<std::uint8_t>(n);
        c_.drive.set_DAC(ch);
        if (r.flags & chan_flag::on) {
            if (n > 0)
                c_.drive.turn_LED_On(ch);
            else
                c_.drive.disable_LED(ch);
        }
        c_.nv.schedule(nv::kBlockDisplay);
    }
    c_.reports.send_Chan_Status(port, ch);
}

void Channels::step_one(Port port, int ch, bool up) {
    ChannelRecord& r = c_.drive.Channel_data[ch];
    int v = static_cast<int>(r.level);
    if (up && v < 100) ++v;
    if (!up && v > 0) --v;
    r.level = static_cast<float>(v);
    c_.nv.byte(nv::kIntensity + ch) = static_cast<std::uint8_t>(v);
    c_.drive.set_DAC(ch);
    update_ready(ch, 0.0f);
    if (r.flags & chan_flag::on) {
        if (!up && v == 0)
            c_.drive.disable_LED(ch);
        else
            c_.drive.turn_LED_On(ch);
    }
    c_.reports.send_Chan_Status(port, ch);
    c_.nv.schedule(nv::kBlockDisplay);
}

void Channels::step_group(Port port, bool up) {
    LedDrive& d = c_.drive;
    float max = 0.0f;
    for (int ch = 0; ch < kChannels; ++ch)
        if (d.Channel_data[ch].level > max) max = d.Channel_data[ch].level;
    const int m = static_cast<int>(max + 0.5f);
    if (up) {
        if (m < 100) {
            bool all_zero = true;
            for (int ch = 0; ch < kChannels; ++ch)
                if (d.Channel_data[ch].level != 0.0f) all_zero = false;
            if (all_zero) {
                for (int ch = 0; ch < kChannels; ++ch) d.Channel_data[ch].level = 1.0f;
            } else {
                float f;
                if (m < 1) {
                    f = 10.0f;
                    for (int ch = 0; ch < kChannels; ++ch)
                        if (d.Channel_data[ch].flags & chan_flag::on) d.enable_LED(ch);
                } else {
                    f = static_cast<float>(m + 1) / static_cast<float>(m);
                }
                for (int ch = 0; ch < kChannels; ++ch)
                    d.Channel_data[ch].level = scale_up(d.Channel_data[ch].level, f);
            }
            for (int ch = 0; ch < kChannels; ++ch) update_ready(ch, 0.1f);
            c_.nv.schedule(nv::kBlockDisplay);
        }
        for (int ch = 0; ch < kChannels; ++ch) d.set_DAC(ch);
    } else {
        if (m >= 1) {
            float f = static_cast<float>(m - 1) / static_cast<float>(m);
            if (!(f > 0.0f)) f = 0.1f;
            for (int ch = 0; ch < kChannels; ++ch)
                d.Channel_data[ch].level = scale_down(d.Channel_data[ch].level, f);
            for (int ch = 0; ch < kChannels; ++ch) update_ready(ch, 0.1f);
            c_.nv.schedule(nv::kBlockDisplay);
            for (int ch = 0; ch < kChannels; ++ch) d.set_DAC(ch);
        }
        if (m < 2)
            for (int ch = 0; ch < kChannels; ++ch) d.disable_LED(ch);
    }
    for (int ch = 0; ch < kChannels; ++ch) c_.reports.send_Chan_Status(port, ch);
}

void Channels::inc_chan_level(Port port, char letter) {
    if (busy()) return;
    const int idx = Variant::chan_index(letter);
    if (idx >= 0 && idx < kChannels) step_one(port, idx, true);
    if (idx == Variant::kIndexS) step_group(port, true);
}

void Channels::dec_chan_level(Port port, char letter) {
    if (busy()) return;
    const int idx = Variant::chan_index(letter);
    if (idx >= 0 && idx < kChannels) step_one(port, idx, false);
    if (idx == Variant::kIndexS) step_group(port, false);
}

void Channels::parse_CSS(Port port, char* text) {
    if (!busy()) {
        LedDrive& d = c_.drive;
        const char* p = text;
        while (*p != '\0') {
            if (*p == '?') break;
            const int ch = Variant::led_index(*p);
            if (ch < 0) return; // a letter that forms no group ends without a reply
            const char sel = p[1], state = p[2];
            const velk::Decimal number = velk::read_decimal<velk::Overflow::clamp31>(p + 3);
            if (number.end == p + 3) return; // no digits
            const std::uint32_t n = number.value;
            if (n <= 100) {
                ChannelRecord& r = d.Channel_data[ch];
                if (sel == 'S') set_selected(ch, true);
                if (sel == 'X') {
                    set_selected(ch, false);
                    if (option_set(1))
                        r.flags = static_cast<std::uint8_t>(r.flags & ~chan_flag::on);
                }
                if (state == 'F') r.flags = static_cast<std::uint8_t>(r.flags & ~chan_flag::on);
                if (state == 'N' && !(sel == 'X' && option_set(1))) r.flags |= chan_flag::on;
                if (n != c_.nv.byte(nv::kIntensity + ch)) {
                    r.level = static_cast<float>(n);
                    c_.nv.byte(nv::kIntensity + ch) = static_cast<std::uint8_t>(n);
                    d.set_DAC(ch);
                    c_.nv.schedule(nv::kBlockDisplay);
                }
                if (r.flags & chan_flag::on)
                    d.turn_LED_On(ch);
                else
                    d.turn_LED_Off(ch);
            }
            p = number.end;
        }
    }
    c_.reports.multicast_CSS_report(port);
}

Port Channels::pod() const { return &c_.ports.pod_io; }

void Channels::set_preference(Port port, char* text) {
    host_replies::set_preference(
        c_.ports, port, text, c_.nv.byte(nv::kCxPorts), c_.nv.byte(nv::kCssPorts),
        [this](const auto&, const auto&) { c_.nv.schedule(nv::kBlockDisplay); });
}

} // namespace controller5x
