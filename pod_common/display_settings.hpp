// The display settings both pods mirror from their controller, backlight
// and contrast in percent, and the key lock, with the scanner's operations
// on them. A pod's mirror derives from this and says what a change does on
// its hardware (`backlight_changed`, `contrast_changed`).
#pragma once
#include <cstdint>

namespace pod {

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
        if (up && v < 100) ++v;
        if (!up && v > 0) --v;
        (static_cast<Mirror*>(this)->*changed)();
    }
    // A value above 100 percent is ignored.
    void take(std::uint8_t& v, std::uint32_t percent, Changed changed) {
        if (percent > 100) return;
        v = static_cast<std::uint8_t>(percent);
        (static_cast<Mirror*>(this)->*changed)();
    }
};

} // namespace pod
