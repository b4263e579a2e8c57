// The settings commands both controllers answer alike: the pod's backlight
// and contrast, the options, the port permissions and the model letter.
// Each controller's settings component keeps the stored fields and says how
// a change is scheduled for writing (`schedule`, a callable taking the
// changed field); the answers and the rules are here, once.
#pragma once
#include "controller_image.hpp"
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "port.hpp"
#include QV_CONTROLLER_VARIANT
#include "velk/stream_io.hpp"

namespace QV_CONTROLLER_NS::host_replies {

inline constexpr const char* kNotAvailable = "Command not available\n";
inline constexpr std::uint8_t kDisplayMax = 100;

inline void reply(Port port, const char* text) {
    if (port != nullptr) velk::stream_tx_puts(port, text);
}

inline void reply_value(Port port, const char* format, unsigned value) {
    char line[24];
    std::snprintf(line, sizeof line, format, value);
    reply(port, line);
}

// ------------------------------------------------------------ pod display

// The backlight one step up: the requester sees the value, and so does the
// pod, twice when it asked. The step is scheduled like every other display
// change, so what the pod shows survives a restart whichever key set it.
template <class Schedule>
void inc_backlight(Port port, Port pod, std::uint8_t& v, Schedule schedule) {
    if (v < kDisplayMax) {
        ++v;
        schedule(v);
    }
    reply_value(port, "VBL%03u\n", v);
    reply_value(pod, "VBL%03u\n", v);
}

// A display setting one step up or down within 0 to kDisplayMax, scheduled
// when it changed; the pod shows the value, and so does a requester that is
// not the pod.
template <class Schedule>
void step_display(Port port, Port pod, std::uint8_t& v, bool up, const char* format,
                  Schedule schedule) {
    if (up ? v < kDisplayMax : v > 0) {
        v = static_cast<std::uint8_t>(up ? v + 1 : v - 1);
        schedule(v);
    }
    reply_value(pod, format, v);
    if (port != pod) reply_value(port, format, v);
}

// A display setting given outright; a value above kDisplayMax is ignored.
// The pod itself is not told: it asked, or a host set what it shows later.
template <class Schedule>
void set_display(Port port, Port pod, std::uint8_t& v, std::uint8_t value, const char* format,
                 Schedule schedule) {
    if (value > kDisplayMax) return;
    v = value;
    schedule(v);
    if (port != pod) reply_value(port, format, v);
}

// ------------------------------------------------------------ options

// "OPTION:" n "?": only the variant's option bits exist; a higher number
// reads as off.
template <class Bits>
void report_option(Port port, const Bits& options, unsigned n) {
    const bool on = n < Variant::kOptionCount && (options & (1u << n)) != 0;
    reply_value(port, on ? "OPTION:%u=ON\n" : "OPTION:%u=OFF\n", n);
}

// "OPTION:" n "=ON" / "=OFF": the bit changes only for an option that
// exists, the options are scheduled and the option line answers in every
// case.
template <class Bits, class Schedule>
void change_option(Port port, Bits& options, unsigned n, int on, Schedule schedule) {
    if (n < Variant::kOptionCount) {
        const auto bit = static_cast<Bits>(1u << n);
        options = static_cast<Bits>(on != 0 ? options | bit : options & ~bit);
    }
    schedule(options);
    report_option(port, options, n);
}

// ------------------------------------------------------------ port permissions

struct PortLetter {
    char letter;
    std::uint8_t allow_bit; // in Port_Allow
    const char* line;
};
inline constexpr PortLetter kPortLetters[] = {{'A', 0x01, "PORT:A=%s\n"},
                                              {'B', 0x02, "PORT:B=%s\n"},
                                              {'P', 0x04, "PORT:P=%s\n"},
                                              {'V', 0x08, "PORT:V=%s\n"}};

// "PORT:" q "=ON", "=OFF" (value 1, 0) and "?": the requester gets the
// port's state line. Every setting of the pod's input also tells the pod,
// whether or not it changed, so the pod's view follows the last command.
inline void set_port(Port port, Port pod, std::uint8_t& allow, char which, int value) {
    for (const PortLetter& p : kPortLetters) {
        if (p.letter != which) continue;
        if (value != '?') {
            allow =
                static_cast<std::uint8_t>(value != 0 ? allow | p.allow_bit : allow & ~p.allow_bit);
            if (which == 'P') reply(pod, value != 0 ? "PORT:P=ON\n" : "PORT:P=OFF\n");
        }
        char line[16];
        std::snprintf(line, sizeof line, p.line, (allow & p.allow_bit) != 0 ? "ON" : "OFF");
        reply(port, line);
        return;
    }
}

// ------------------------------------------------------------ stored texts

// A text as the stored fields keep it: at most `n` characters, up to the
// line's end, the rest of the field zero.
inline void copy_field(char* field, std::size_t n, const char* text) {
    std::size_t i = 0;
    if (text != nullptr)
        for (; i < n && text[i] != '\0' && text[i] != '\r' && text[i] != '\n'; ++i)
            field[i] = text[i];
    for (; i < n; ++i) field[i] = '\0';
}

// How the factory lock treats a text "store" writes.
enum class TextGuard : std::uint8_t {
    factory, // refused on a locked unit ("XMADE=", "XSERIAL=")
    noted,   // kept, with the refusal line on a locked unit
    open,    // kept, whatever the lock
};

// One text of a controller's field table: its code, where it is kept, how
// long it is and how the lock treats it.
struct StoredText {
    int code;
    char* field;
    std::size_t length;
    TextGuard guard;
};

// `store` (port, code, text) by the controller's table; `schedule`
// (entry) marks a factory text for writing. False when no entry has the
// code.
template <std::size_t N, class Schedule>
bool store_text(Port port, int code, const char* text, const StoredText (&table)[N], bool open,
                Schedule schedule) {
    for (const StoredText& t : table) {
        if (t.code != code) continue;
        if (!open && t.guard != TextGuard::open) {
            reply(port, kNotAvailable);
            if (t.guard == TextGuard::factory) return true;
        }
        copy_field(t.field, t.length, text);
        if (t.guard == TextGuard::factory) schedule(t);
        return true;
    }
    return false;
}

// ------------------------------------------------------------ model

// The model line of a stored model letter.
inline const char* model_line(char letter) {
    for (const ModelName& m : Variant::kModels)
        if (m.letter == letter) return m.line;
    return Variant::kUnknownModel;
}

// A letter the model field may take: one of the variant's models, and only
// on the hardware those models are built on.
inline bool model_allowed(char letter, std::uint8_t hw_coding) {
    if (hw_coding != Variant::kModelHardwareCode) return false;
    for (const ModelName& m : Variant::kModels)
        if (m.letter == letter) return true;
    return false;
}

// "XMODEL=" letter. An open unit stores an allowed letter (`store`) and
// tells the pod its model unless the pod asked; a locked one refuses. The
// requester gets the model line of what is stored in every case
// (`send_model` (port) sends it).
template <class Store, class SendModel>
void set_model(Port port, Port pod, bool open, std::uint8_t hw_coding, char letter, Store store,
               SendModel send_model) {
    if (!open) {
        reply(port, kNotAvailable);
    } else {
        if (model_allowed(letter, hw_coding)) store(letter);
        if (port != pod) send_model(pod);
    }
    send_model(port);
}

} // namespace QV_CONTROLLER_NS::host_replies
