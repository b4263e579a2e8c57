// Feeds arbitrary lines to the module command scanner. Every operation
// accepts anything and reads the text it is given to its end, so a scanner
// that hands out a pointer past the line is caught by the sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qV_Commands_module.hpp"

namespace {

struct AnyOps {
    using Port = int;
    std::size_t sink = 0;
    void touch(const char* text) {
        while (*text != '\0') sink += static_cast<unsigned char>(*text++);
    }
    void touch(char* text) { touch(static_cast<const char*>(text)); }
    template <class T>
    void touch(T value) {
        sink += static_cast<std::size_t>(value);
    }
#define BAK_ANY(name)                                                                              \
    template <class... A>                                                                          \
    void name(Port, A... a) {                                                                      \
        (touch(a), ...);                                                                           \
    }
    BAK_ANY(chans_query)
    BAK_ANY(chan_state_query)
    BAK_ANY(set_chan_on)
    BAK_ANY(set_chan_off)
    BAK_ANY(pulse_chan)
    BAK_ANY(select_chan)
    BAK_ANY(deselect_chan)
    BAK_ANY(set_chan_level)
    BAK_ANY(set_chan)
    BAK_ANY(parse_CSS)
    BAK_ANY(arm_none)
    BAK_ANY(report)
    BAK_ANY(arm_trigger)
    BAK_ANY(set_Analogue_Control)
    BAK_ANY(arm_seq)
    BAK_ANY(seq_append)
    BAK_ANY(stop)
    BAK_ANY(reset)
    BAK_ANY(telemetry)
    BAK_ANY(select_LED)
    BAK_ANY(func_generator)
    BAK_ANY(set_LED_amps)
    BAK_ANY(set_LED_curve)
    BAK_ANY(set_LED_label)
    BAK_ANY(set_LAM)
#undef BAK_ANY
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A line as the Comms task hands it over: at most 59 bytes and a zero.
    std::vector<char> line(data, data + (size > 59 ? 59 : size));
    line.push_back('\0');
    AnyOps ops;
    backend::scan(ops, 0, line.data());
    return static_cast<int>(ops.sink & 0);
}
