// The channel operations of the host language on the three directly driven
// channels: switching, selection, levels and their steps, the CSS groups,
// report-form preferences.
#pragma once
#include <cstdint>

#include "board/periph.hpp"
#include "port.hpp"

namespace controller5x {

class LedDrive;
class NvImage;
class Ports;
class Reports;

class Channels {
  public:
    // What this component reaches of the image.
    struct Context {
        LedDrive& drive;
        board::Gpio& gpio; // the TTL output
        NvImage& nv;
        Ports& ports;
        Reports& reports;
    };
    explicit Channels(const Context& c) : c_(c) {}

    std::uint8_t Global_OnOff = 0;

    void set_chan_on(Port port, char letter);
    void set_chan_off(Port port, char letter);
    void select_chan(Port port, char letter);
    void deselect_chan(Port port, char letter);
    void pulse_chan(Port port, char letter);
    void set_chan_level(Port port, char letter, int n);
    void inc_chan_level(Port port, char letter);
    void dec_chan_level(Port port, char letter);
    void parse_CSS(Port port, char* text);
    void set_preference(Port port, char* text);
    void exit_simultaneous(Port) {}
    void csn(Port port);
    void csf(Port port);

    bool option_set(int n) const;

  private:
    void step_group(Port port, bool up);
    void step_one(Port port, int ch, bool up);
    void set_selected(int ch, bool on);
    void update_ready(int ch, float threshold);
    bool busy() const;
    Port pod() const;
    Context c_;
};

} // namespace controller5x
