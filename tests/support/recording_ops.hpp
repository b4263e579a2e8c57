// Operations for the generated scanners that only write down what they were
// asked to do, one entry per call, such as "set_chan_on(A)" or
// "report(0x40470)". Numbers arrive as wide integers so that a reduction the
// scanner forgot shows up instead of being done by the parameter type; texts
// are recorded as the operation sees them, up to their zero byte, with CR and
// LF spelled "\r" and "\n".
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host_grammar/host_operations.hpp"

// Stands in for the controller in scanner tests: each operation turns its arguments into text and
// appends one entry to a shared list, and has no other effect. All operations funnel through one
// private variadic logger, which checks the port, formats the arguments through small overloads
// and stores the entry. Text arguments are first copied with their line ends made visible. The
// port is not part of an entry, so a test has to look at the counter of foreign ports as well as
// the list. Both keep growing for the life of the object unless the test resets them.
class RecordingOps {
  public:
    using Port = int;
    // The port a test has to hand to the scanner; a call with another value is still recorded but
    // also counted in foreign_ports.
    static constexpr Port kPort = 3;

    // Entries in call order, so comparing the whole vector checks order, repeats and unexpected
    // extra calls at once.
    std::vector<std::string> calls;
    int foreign_ports = 0; // calls that did not name the scanning port

    // Host command scanner.
    void rx_data(Port p) { log(p, "rx_data"); }
    void set_chan_on(Port p, char x) { log(p, "set_chan_on", x); }
    void set_chan_off(Port p, char x) { log(p, "set_chan_off", x); }
    void select_chan(Port p, char x) { log(p, "select_chan", x); }
    void deselect_chan(Port p, char x) { log(p, "deselect_chan", x); }
    void pulse_chan(Port p, char x) { log(p, "pulse_chan", x); }
    void inc_chan_level(Port p, char x) { log(p, "inc_chan_level", x); }
    void dec_chan_level(Port p, char x) { log(p, "dec_chan_level", x); }
    void set_chan_level(Port p, char x, long long n) { log(p, "set_chan_level", x, n); }
    void set_chan_state_from_backend(Port p, char x, char o, long long n) {
        log(p, "set_chan_state_from_backend", x, o, n);
    }
    // The buffer is writable by type, but it is only read here, so the scanner gets it back
    // unchanged.
    void parse_CSS(Port p, char* groups) { log(p, "parse_CSS", text(groups)); }
    void set_Analogue_Control(Port p, char x, long long on) {
        log(p, "set_Analogue_Control", x, on);
    }
    void set_TTL_Control(Port p, char x, long long on) { log(p, "set_TTL_Control", x, on); }
    void set_preference(Port p, const char* t) { log(p, "set_preference", text(t)); }
    void chans_query(Port p) { log(p, "chans_query"); }
    void chan_state_query(Port p, char x) { log(p, "chan_state_query", x); }
    void send_CSS_report(Port p) { log(p, "send_CSS_report"); }
    void set_live(Port p, long long on) { log(p, "set_live", on); }
    void telemetry(Port p, long long on) { log(p, "telemetry", on); }
    void report(Port p, std::uint64_t codes) {
        // The longest result is "0x", 16 digits and the zero byte, 19 bytes in all. Digits are
        // upper case without leading zeros, and 0 gives "0x0".
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(codes));
        log(p, "report", std::string(hex));
    }
    void report_option(Port p, long long n) { log(p, "report_option", n); }
    void change_option(Port p, long long n, long long on) { log(p, "change_option", n, on); }
    void set_port(Port p, char q, long long v) {
        // The wide parameter carries either a number or the character '?'. Passing '?' on as a
        // char records "set_port(A,?)"; as a number it would read "set_port(A,63)".
        if (v == '?') {
            log(p, "set_port", q, '?');
        } else {
            log(p, "set_port", q, v);
        }
    }
    void inc_backlight(Port p) { log(p, "inc_backlight"); }
    void dec_backlight(Port p) { log(p, "dec_backlight"); }
    void set_backlight(Port p, long long v) { log(p, "set_backlight", v); }
    void inc_contrast(Port p) { log(p, "inc_contrast"); }
    void dec_contrast(Port p) { log(p, "dec_contrast"); }
    void set_contrast(Port p, long long v) { log(p, "set_contrast", v); }
    void save(Port p) { log(p, "save"); }
    void load_preset(Port p, long long n) { log(p, "load_preset", n); }
    void save_preset(Port p, long long n) { log(p, "save_preset", n); }
    void load_LED(Port p, const char* label) { log(p, "load_LED", text(label)); }
    void set_LED_label(Port p, char l, char pos, const char* t) {
        log(p, "set_LED_label", l, pos, text(t));
    }
    void set_usage(Port p, char l, char pos, long long n) { log(p, "set_usage", l, pos, n); }
    void restore_factory_settings(Port p) { log(p, "restore_factory_settings"); }
    void lock_Sys_data(Port p) { log(p, "lock_Sys_data"); }
    // Unlike in report, the code is written in decimal: 0x10 appears as 16.
    void store(Port p, long long code, const char* t) { log(p, "store", code, text(t)); }
    void stop(Port p) { log(p, "stop"); }
    void reset(Port p) { log(p, "reset"); }
    void quit(Port p) { log(p, "quit"); }
    void set_Mode(Port p, const char* w) { log(p, "set_Mode", text(w)); }
    void set_OptoFB(Port p, long long on) { log(p, "set_OptoFB", on); }
    void set_LED_amps(Port p, char l, char pos, long long n) { log(p, "set_LED_amps", l, pos, n); }
    void set_LED_curve(Port p, char l, char pos, char d) { log(p, "set_LED_curve", l, pos, d); }
    void set_model(Port p, char c) { log(p, "set_model", c); }
    void motor_move(Port p, char x, long long code, long long value) {
        log(p, "motor_move", x, code, value);
    }
    void motor_report(Port p, char x, long long mode) { log(p, "motor_report", x, mode); }
    void motor_set(Port p, char l, char pos) { log(p, "motor_set", l, pos); }
    void motor_set_val(Port p, char l, char pos, long long n) {
        log(p, "motor_set_val", l, pos, n);
    }
    void motor_reset(Port p, char x) { log(p, "motor_reset", x); }
    void report_motors(Port p) { log(p, "report_motors"); }
    void motor_max(Port p, char l) { log(p, "motor_max", l); }
    void motor_clock(Port p, long long n) { log(p, "motor_clock", n); }
    void park(Port p) { log(p, "park"); }
    void select_parser(Port p, long long mode) { log(p, "select_parser", mode); }
    // The digits stay text, so leading zeros survive: "025" is recorded as 025, not 25.
    void store_temp(Port p, char x, char kind, const char* digits) {
        log(p, "store_temp", x, kind, text(digits));
    }
    void store_volts(Port p, char x, const char* digits) { log(p, "store_volts", x, text(digits)); }
    void set_fan(Port p, char f, char o) { log(p, "set_fan", f, o); }
    void func_generator(Port p, char x, const char* t) { log(p, "func_generator", x, text(t)); }

    // The three-channel controller's own commands.
    void exit_simultaneous(Port p) { log(p, "exit_simultaneous"); }
    void set_LAM(Port p, char x, const char* t) { log(p, "set_LAM", x, text(t)); }

    // Monitor and diagnostics keyword scanners.
    void monitor_help(Port p) { log(p, "monitor_help"); }
    void diag_help(Port p) { log(p, "diag_help"); }
    void report_parser(Port p) { log(p, "report_parser"); }
    void diag_show(Port p, char c) { log(p, "diag_show", c); }
    void diag_hide(Port p, char c) { log(p, "diag_hide", c); }
    void bootloader(Port p, char c) { log(p, "bootloader", c); }

  private:
    // Needs a non-null, zero-terminated string. The result is a copy, so an entry stays valid when
    // the scanner reuses its buffer. Other characters pass unchanged; a comma inside the text
    // therefore looks like an argument separator in the entry.
    static std::string text(const char* t) {
        std::string out;
        for (; *t != 0; ++t) {
            if (*t == '\r') {
                out += "\\r";
            } else if (*t == '\n') {
                out += "\\n";
            } else {
                out += *t;
            }
        }
        return out;
    }
    // These overloads pick the format by exact type: 'A' gives "A", 65LL gives "65". A plain int
    // would be ambiguous between char and long long and not compile, which is why the operations
    // declare their numbers as long long.
    static std::string arg(char c) { return std::string(1, c); }
    static std::string arg(long long n) { return std::to_string(n); }
    static std::string arg(const std::string& s) { return s; }

    template <class... Args>
    void log(Port p, const char* name, const Args&... args) {
        if (p != kPort) {
            ++foreign_ports;
        }
        std::string entry = name;
        entry += '(';
        // The fold below runs left to right and clears this after the first argument, so commas
        // only come between arguments: 'A' and 50 give "set_chan_level(A,50)". Without arguments
        // it does nothing, leaving "rx_data()".
        bool first = true;
        ((entry += (first ? "" : ","), entry += arg(args), first = false), ...);
        entry += ')';
        calls.push_back(entry);
    }
};

// Checked wherever this header is included, so an operation that is required but absent here stops
// the build at this point with a readable message.
static_assert(QV_CONTROLLER_NS::SharedHostOperations<RecordingOps> &&
                  QV_CONTROLLER_NS::ModeOperations<RecordingOps>,
              "the recording fake has every operation the shared host scanners call");
