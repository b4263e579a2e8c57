// The channel operations of the pods' scanners, one implementation for both:
// switching, selection and levels of the mirrored channels, the
// simultaneous channel "S" (its "on" switches every selected channel on, its
// "off" and deselection switch them off), and the state answers.
//
// `Mirror` derives from this and provides:
//   kRecords, kSimultaneous: records the letters reach, index of "S";
//   kSwitchedBySimultaneous: the records "S" switches off;
//   index_of(letter); is_on(index), is_selected(index), set_on(index, bool),
//   set_selected(index, bool), level_of(index) (a reference to the byte);
//   in_channel_screens(): whether switching on and selecting are taken now;
//   channel_changed(index), all_changed(), deselected(index): what the
//   screen and the keys do about it; LEDs_on; send(text).
#pragma once
#include <cstdint>

#include "pod_common/display_settings.hpp"

namespace pod {

template <class Mirror, class Port>
class ChannelOps {
  public:
    void chans_query(Port port) {
        for (int i = 0; i < Mirror::kRecords; ++i) chan_state_query(port, letter_of(i));
    }
    void chan_state_query(Port, char letter) {
        const std::uint8_t idx = m().index_of(letter);
        if (idx >= Mirror::kRecords) return;
        char line[12];
        chan_status_line(line, letter_of(idx), m().level_of(idx), m().is_on(idx));
        m().send(line);
    }
    void set_chan_on(Port, char letter) {
        const std::uint8_t idx = m().index_of(letter);
        if (idx == Mirror::kSimultaneous) return csn();
        if (idx >= Mirror::kRecords || !m().in_channel_screens()) return;
        m().set_on(idx, true);
        m().channel_changed(idx);
    }
    void set_chan_off(Port, char letter) {
        const std::uint8_t idx = m().index_of(letter);
        if (idx == Mirror::kSimultaneous) return csf();
        if (idx >= Mirror::kRecords) return;
        m().set_on(idx, false);
        m().channel_changed(idx);
    }
    void select_chan(Port, char letter) {
        const std::uint8_t idx = m().index_of(letter);
        if (idx >= Mirror::kRecords || !m().in_channel_screens()) return;
        m().set_selected(idx, true);
        if (m().LEDs_on == 1) set_chan_on(Port{}, letter);
        m().channel_changed(idx);
    }
    void deselect_chan(Port, char letter) {
        const std::uint8_t idx = m().index_of(letter);
        if (idx == Mirror::kSimultaneous) return csf();
        if (idx >= Mirror::kRecords) return;
        m().set_selected(idx, false);
        if (m().LEDs_on == 1) set_chan_off(Port{}, letter);
        m().channel_changed(idx);
        m().deselected(idx);
    }
    void inc_chan_level(Port, char letter) { step(letter, true); }
    void dec_chan_level(Port, char letter) { step(letter, false); }
    void set_chan_level(Port, char letter, std::uint32_t level) {
        const std::uint8_t idx = m().index_of(letter);
        if (idx < Mirror::kRecords && take_percent(m().level_of(idx), level))
            m().channel_changed(idx);
    }

  private:
    static char letter_of(int idx) { return static_cast<char>('A' + idx); }
    Mirror& m() { return static_cast<Mirror&>(*this); }
    void step(char letter, bool up) {
        const std::uint8_t idx = m().index_of(letter);
        if (idx >= Mirror::kRecords) return;
        step_percent(m().level_of(idx), up);
        m().channel_changed(idx);
    }
    void csn() {
        for (int i = 0; i < Mirror::kRecords; ++i)
            if (m().is_selected(i)) set_chan_on(Port{}, letter_of(i));
        m().all_changed();
    }
    void csf() {
        for (int i = 0; i < Mirror::kSwitchedBySimultaneous; ++i)
            if (m().is_selected(i)) set_chan_off(Port{}, letter_of(i));
        m().all_changed();
    }
};

} // namespace pod
