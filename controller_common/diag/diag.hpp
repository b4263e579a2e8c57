// Syslog ring, traffic copies to ports in diagnostics mode, fault record.
#pragma once
#include "controller_image.hpp"
#include <cstdint>

#include "board/ctl.hpp"
#include "port.hpp"
#include "velk/fifo.hpp"
#include "velk/stream_io.hpp"

namespace QV_CONTROLLER_NS {

class Ports;

class Diag {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        Ports& ports;
    };
    explicit Diag(const Context& c) : c_(c) {}

    static constexpr std::uint16_t kSyslogSize = 4095;
    velk::fifo_buf syslog_fifo{};
    std::uint8_t syslog_buffer[kSyslogSize]{};
    std::uint16_t diag_filter = 0;
    std::uint16_t diag_ports = 0;
    char diag_Buffer[100]{};
    std::uint32_t HF_Registers[13]{};

    void Init_syslog();
    void syslog(const char* text) { velk::fifo_puts(&syslog_fifo, text); }
    int diag_tx_puts(Port stream, const char* text, int tag);
    void diag_show(Port stream, char letter);
    void diag_hide(Port stream, char letter);
    void diag_help(Port stream);
    void monitor_help(Port stream);
    void hard_fault_handler_c(const std::uint32_t* frame, const std::uint32_t* fault_regs);

    // The stream layer's monitor hook.
    static int monitor_hook(void* context, velk::stream_io* s, const char* text, int tag);

  private:
    Context c_;
    board::CTL_MUTEX_t copy_mutex_{}; // the formatting buffer, one copy at a time
    bool copying_ = false;            // set by the copying task: a copy of a copy is never made
};

} // namespace QV_CONTROLLER_NS
