#include "diag/diag.hpp"
#include "controller_image.hpp"

#include <cstdio>
#include <initializer_list>

#include "ports/ports.hpp"
#include QV_CONTROLLER_VARIANT

namespace QV_CONTROLLER_NS {

namespace {

constexpr const char* kIcons[6] = {"    ", "<-- ", "--> ", ":   ", "?   ", "!   "};

const MonitorTag* find_tag(char letter) {
    for (const MonitorTag& t : Variant::kMonitorTags)
        if (t.letter == letter) return &t;
    return nullptr;
}

} // namespace

void Diag::Init_syslog() {
    syslog_fifo.start = syslog_buffer;
    syslog_fifo.kernel = &c_.ctl;
    velk::fifo_init(&syslog_fifo, kSyslogSize);
    syslog(Variant::kSyslogBanner);
}

int Diag::monitor_hook(void* context, velk::stream_io* s, const char* text, int tag) {
    return static_cast<Diag*>(context)->diag_tx_puts(s, text, tag);
}

int Diag::diag_tx_puts(Port stream, const char* text, int tag) {
    // Every line in and out passes here; with no port in diagnostics mode
    // there is nobody to copy to, so it costs no port look-up.
    if (diag_ports == 0) return 0;
    const std::uint16_t bit = c_.ports.stream_to_ID(stream);
    if ((diag_filter & bit) == 0) return 0;
    const std::uint16_t receivers = diag_ports & static_cast<std::uint16_t>(~bit);
    if (receivers == 0) return 0;
    // One copy at a time owns the buffer; a task that wants to copy while
    // another is at it waits its turn. The lock is recursive, so queueing a
    // copy comes back here in the same task: that is a copy of a copy, and
    // only the task that holds the lock can see the mark set.
    c_.ctl.ctl_mutex_lock(&copy_mutex_);
    int result = 0;
    if (!copying_) {
        copying_ = true;
        const char* icon = kIcons[tag >= 0 && tag <= 5 ? tag : 0];
        std::snprintf(diag_Buffer, sizeof diag_Buffer, "%s%.10s%s", icon, stream->name, text);
        for (std::uint16_t r : {kCdcB, kCdcA, kV24, kPod})
            if (receivers & r) result = velk::stream_tx_puts(c_.ports.port_of_bit(r), diag_Buffer);
        copying_ = false;
    }
    c_.ctl.ctl_mutex_unlock(&copy_mutex_);
    return result;
}

void Diag::diag_show(Port stream, char letter) {
    if (const MonitorTag* t = find_tag(letter))
        diag_filter |= t->bit;
    else
        velk::stream_tx_puts(stream, Variant::kMonitorTagHelp);
}

void Diag::diag_hide(Port stream, char letter) {
    if (const MonitorTag* t = find_tag(letter))
        diag_filter &= static_cast<std::uint16_t>(~t->bit);
    else
        velk::stream_tx_puts(stream, Variant::kMonitorTagHelp);
}

void Diag::diag_help(Port stream) {
    static constexpr const char* kLines[] = {
        "Monitor comms streams by:\n",       "SHOW:P to show Pod comms\n",
        "SHOW:S to show Syslog\n",           "SHOW:U to show USB A comms\n",
        "SHOW:V to show V24 comms\n",        "SHOW:W to show USB B comms\n",
        "Hide:[PSUVW] to stop monitoring\n", "(You can't monitor yourself)\n"};
    for (const char* line : kLines) velk::stream_tx_puts(stream, line);
}

void Diag::monitor_help(Port stream) {
    static constexpr const char* kLines[] = {"QUIT     revert to standard commands operation.\n",
                                             "NORMAL   revert to standard commands operation.\n",
                                             "DIAG     switch to Diagnostics operation.\n", "\n"};
    for (const char* line : kLines) velk::stream_tx_puts(stream, line);
}

void Diag::hard_fault_handler_c(const std::uint32_t* frame, const std::uint32_t* fault_regs) {
    for (int i = 0; i < 8; ++i) HF_Registers[i] = frame[i];
    for (int i = 0; i < 5; ++i) HF_Registers[8 + i] = fault_regs[i];
    c_.ctl.halt("hard fault");
}

} // namespace QV_CONTROLLER_NS
