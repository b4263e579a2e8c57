// Feeds arbitrary lines to the pod's scanner of its controller's lines.
// Every operation touches all the text it is given (a list up to its end, a
// text up to its zero byte), so a scanner that hands out a pointer past the
// line is caught by the sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qV_Commands_client.hpp"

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
    void touch_range(const char* from, const char* end) {
        for (; from < end; ++from) sink += static_cast<unsigned char>(*from);
    }
    void parse_CSS(Port, const char* groups, const char* end) { touch_range(groups, end); }
    void parse_CSM(Port, const char* groups, const char* end) { touch_range(groups, end); }
#define POD_ANY(name)                                                                              \
    template <class... A>                                                                          \
    void name(Port, A... a) {                                                                      \
        (touch(a), ...);                                                                           \
    }
    POD_ANY(chans_query)
    POD_ANY(chan_state_query)
    POD_ANY(set_chan_on)
    POD_ANY(set_chan_off)
    POD_ANY(inc_chan_level)
    POD_ANY(dec_chan_level)
    POD_ANY(set_chan_level)
    POD_ANY(select_chan)
    POD_ANY(deselect_chan)
    POD_ANY(set_Analogue_Control)
    POD_ANY(store_LAM)
    POD_ANY(store_lambda)
    POD_ANY(set_LAM)
    POD_ANY(store_Temp)
    POD_ANY(store_Volts)
    POD_ANY(set_usage)
    POD_ANY(inc_backlight)
    POD_ANY(dec_backlight)
    POD_ANY(set_backlight)
    POD_ANY(inc_contrast)
    POD_ANY(dec_contrast)
    POD_ANY(set_contrast)
    POD_ANY(set_port)
    POD_ANY(store)
    POD_ANY(report)
#undef POD_ANY
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    char line[4097];
    std::memcpy(line, data, size);
    line[size] = '\0';
    AnyOps ops;
    pod7k::scan_client(ops, 0, line);
    return 0;
}
