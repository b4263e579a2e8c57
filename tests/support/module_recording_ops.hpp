// Operations for the module line scanner that only write down how they were
// called, one text per call, with the port as a number.
#pragma once
#include <cstdint>

#include "call_notes.hpp"
#include "module_link/module_operations.hpp"

// Records scanner calls as strings through the inherited note(), in call order and up to its limit
// of sixteen. Digit arguments are noted as text, without conversion, so leading zeros and an empty
// string stay visible to the test.
struct ModuleRecordingOps : CallNotes {
    using Port = int;

    void indicate_chan_OnOff(Port p, char letter, char state) {
        note("%d chan %c %c", p, letter, state);
    }
    void indicate_TTL_OnOff(Port p, char letter, char state) {
        note("%d ttl %c %c", p, letter, state);
    }
    void set_fan(Port p, char letter, char state) { note("%d fan %c %c", p, letter, state); }
    void store_temp(Port p, char letter, char kind, const char* digits) {
        note("%d temp %c %c [%s]", p, letter, kind, digits);
    }
    void store_volts(Port p, char letter, const char* digits) {
        note("%d volts %c [%s]", p, letter, digits);
    }
    void func_generator(Port p, char letter, const char* text) {
        note("%d func %c [%s]", p, letter, text);
    }
    void store(Port p, int code, const char* text) { note("%d store %d [%s]", p, code, text); }
    // Noted in hex without padding: 18 gives "0x12" and zero gives "0x0". The cast matches %x
    // where uint32_t is unsigned long.
    void report(Port p, std::uint32_t codes) {
        note("%d report 0x%x", p, static_cast<unsigned>(codes));
    }
    void send_CSS_report(Port p) { note("%d css report", p); }
};

static_assert(controller7k::ModuleOperations<ModuleRecordingOps>,
              "the recording fake has every operation the module scanner calls");
