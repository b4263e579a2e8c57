// The percentages and channel state lines both pods handle alike, and the
// display settings both pods mirror from their controller, backlight
// and contrast in percent, and the key lock, with the scanner's operations
// on them. A pod's mirror derives from this and says what a change does on
// its hardware (`backlight_changed`, `contrast_changed`).
#pragma once
#include <cstdint>
#include <cstdio>

namespace pod {

// A percentage (a level, the backlight, the contrast) one step up or down
// within 0 to 100.
inline void step_percent(std::uint8_t& v, bool up) {
    if (up && v < 100) ++v;
    if (!up && v > 0) --v;
}
// Takes a new percentage; a value above 100 is ignored (false).
inline bool take_percent(std::uint8_t& v, std::uint32_t percent) {
    if (percent > 100) return false;
    v = static_cast<std::uint8_t>(percent);
    return true;
}

// A channel's state as the pods answer "C?" and "C" x "?": letter, level in
// three digits, "N" or "F", and a line feed.
inline void chan_status_line(char (&line)[12], char letter, unsigned level, bool on) {
    std::snprintf(line, sizeof line, "C%c%03u%c\n", letter, level, on ? 'N' : 'F');
}

template <class Mirror, class Port>
class DisplaySettings {
  public:
    std::uint8_t backlight = 0;
    std::uint8_t contrast = 50;
    std::uint8_t allow_buttons = 1;

    void inc_backlight(Port) { step(backlight, true, &Mirror::backlight_changed); }
    void dec_backlight(Port) { step(backlight, false, &Mirror::backlight_changed); }
    void set_backlight(Port, std::uint32_t percent) {
        take(backlight, percent, &Mirror::backlight_changed);
    }
    void inc_contrast(Port) { step(contrast, true, &Mirror::contrast_changed); }
    void dec_contrast(Port) { step(contrast, false, &Mirror::contrast_changed); }
    void set_contrast(Port, std::uint32_t percent) {
        take(contrast, percent, &Mirror::contrast_changed);
    }
    // "=ON" 1, "=OFF" 0, "?" 63: the keys work unless the value is 0.
    void set_port(Port, std::uint8_t value) { allow_buttons = value; }

  private:
    using Changed = void (Mirror::*)();
    void step(std::uint8_t& v, bool up, Changed changed) {
        step_percent(v, up);
        (static_cast<Mirror*>(this)->*changed)();
    }
    void take(std::uint8_t& v, std::uint32_t percent, Changed changed) {
        if (take_percent(v, percent)) (static_cast<Mirror*>(this)->*changed)();
    }
};

} // namespace pod
