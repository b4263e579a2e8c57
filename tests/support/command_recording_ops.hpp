// Operations for the module's command scanner that only write down how they
// were called, one text per call, with the port as a number. Every text is
// formatted whole, so a scanner that hands out a pointer past its line is
// caught by the sanitizer.
#pragma once
#include <cstdint>

#include "backend/CommandParser/command_operations.hpp"
#include "call_notes.hpp"

// Turns scanner calls into strings a test can compare: each method formats its arguments through
// the inherited note(), which appends to calls and advances count. Entries therefore stand in call
// order until the list holds sixteen; later calls leave no trace, not even in count. Texts start
// with the port and a word for the operation, and string arguments stand in brackets so that an
// empty one still shows.
struct CommandRecordingOps : CallNotes {
    using Port = int;

    void chans_query(Port p) { note("%d chans?", p); }
    void chan_state_query(Port p, char ch) { note("%d chan? %c", p, ch); }
    void set_chan_on(Port p, char ch) { note("%d on %c", p, ch); }
    void set_chan_off(Port p, char ch) { note("%d off %c", p, ch); }
    void pulse_chan(Port p, char ch) { note("%d pulse %c", p, ch); }
    void select_chan(Port p, char ch) { note("%d select %c", p, ch); }
    void deselect_chan(Port p, char ch) { note("%d deselect %c", p, ch); }
    void set_chan_level(Port p, char ch, std::uint8_t level) {
        note("%d level %c %u", p, ch, level);
    }
    // Port 1, channel A, text 12 and state '1' give "1 chan A [12] 1"; a zero state ends the C
    // string after the last space.
    void set_chan(Port p, char ch, const char* text, char state) {
        note("%d chan %c [%s] %c", p, ch, text, state);
    }
    void parse_CSS(Port p, const char* text) { note("%d css [%s]", p, text); }
    void arm_none(Port p) { note("%d arm none", p); }
    void report(Port p, std::uint8_t what) { note("%d report %u", p, what); }
    void arm_trigger(Port p, char which, char edge) { note("%d trigger %c %c", p, which, edge); }
    void set_Analogue_Control(Port p, char ch, bool on) { note("%d analogue %c %d", p, ch, on); }
    void arm_seq(Port p, char ch) { note("%d seq %c", p, ch); }
    // The cast makes the argument match %u on targets where uint32_t is unsigned long.
    void seq_append(Port p, char ch, std::uint32_t n) {
        note("%d seq+ %c %u", p, ch, static_cast<unsigned>(n));
    }
    void stop(Port p) { note("%d stop", p); }
    void reset(Port p) { note("%d reset", p); }
    // The int is noted as passed, so 2 stays 2, while the bool of set_Analogue_Control can only
    // show 0 or 1.
    void telemetry(Port p, int on) { note("%d telemetry %d", p, on); }
    void select_LED(Port p, char led) { note("%d led %c", p, led); }
    void func_generator(Port p, char ch, const char* text) { note("%d func %c [%s]", p, ch, text); }
    void set_LED_amps(Port p, char led, std::uint16_t amps) { note("%d amps %c %u", p, led, amps); }
    void set_LED_curve(Port p, char led, std::uint8_t curve) {
        note("%d curve %c %u", p, led, curve);
    }
    void set_LED_label(Port p, char led, const char* text) {
        note("%d label %c [%s]", p, led, text);
    }
    void set_LAM(Port p, char led, const char* text) { note("%d lam %c [%s]", p, led, text); }
};

static_assert(backend::CommandOperations<CommandRecordingOps>,
              "the recording fake has every operation the module's command scanner calls");
