// Feeds arbitrary lines to a pod's scanner of its controller's lines (the
// build picks the pod: its scanner's header and namespace). The operations
// are the union of both pods' sets; each scanner calls only its own.
// Every operation touches all the text it is given (a list up to its end, a
// text up to its zero byte), and the line sits in a buffer of exactly its
// size, so a scanner that hands out a pointer past the line, or reads or
// writes past it, is caught by the sanitizer. Scanning the same line twice
// must touch the same bytes in the same calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include POD_SCANNER_HEADER
#include "scan_copy.hpp"

namespace {

struct AnyOps {
    using Port = int;
    std::size_t sink = 0;
    std::size_t calls = 0;
    void touch(const char* text) {
        while (*text != '\0') sink = sink * 31 + static_cast<unsigned char>(*text++);
    }
    void touch(char* text) { touch(static_cast<const char*>(text)); }
    template <class T>
    void touch(T value) {
        sink = sink * 31 + static_cast<std::size_t>(value);
    }
    void touch_range(const char* from, const char* end) {
        for (; from < end; ++from) sink = sink * 31 + static_cast<unsigned char>(*from);
    }
    void parse_CSS(Port, const char* groups, const char* end) {
        ++calls;
        touch_range(groups, end);
    }
    void parse_CSM(Port, const char* groups, const char* end) {
        ++calls;
        touch_range(groups, end);
    }
#define POD_ANY(name)                                                                              \
    template <class... A>                                                                          \
    void name(Port, A... a) {                                                                      \
        ++calls;                                                                                   \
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
    POD_ANY(writing_NV)
#undef POD_ANY
};

} // namespace

namespace {

AnyOps scan(const std::uint8_t* data, std::size_t size) {
    return scan_copy<AnyOps>(data, size,
                             [](auto& ops, char* line) { POD_SCANNER::scan_client(ops, 0, line); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return -1;
    const AnyOps a = scan(data, size);
    const AnyOps b = scan(data, size);
    if (a.calls != b.calls || a.sink != b.sink) std::abort();
    return 0;
}
