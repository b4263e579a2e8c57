#include "comms/comms.hpp"
#include "controller_image.hpp"

#include "diag/diag.hpp"
#include QV_CONTROLLER_PARSERS
#include "ports/ports.hpp"
#include "tasks/task_kit.hpp"
#include "usb_cdc/usb_cdc.hpp"
#include QV_CONTROLLER_VARIANT

namespace QV_CONTROLLER_NS {

namespace {
// The events of the host-facing ports: the V24 and pod USARTs as the port
// table gives them, and the two virtual COM ports.
constexpr board::CTL_EVENT_SET_t kHostLineEvents =
    Variant::kUsartPorts[Variant::kV24Usart].comms_bit |
    Variant::kUsartPorts[Variant::kPodUsart].comms_bit | CDC1_COMMS_EVENT | CDC2_COMMS_EVENT;
constexpr std::uint8_t kAllowCdcA = 1, kAllowCdcB = 2, kAllowPod = 4, kAllowV24 = 8;
constexpr const char* kModeLines[3] = {"  *** Normal mode ***\n", "  *** Monitor mode ***\n",
                                       "  *** Diagnostics mode ***\n"};
} // namespace

void Comms::Comms_task_code(void* self) { static_cast<Comms*>(self)->run(); }

void Comms::run() {
    while (!c_.kit.settings_in_use()) c_.kit.Pause_ms(20);
    for (;;) {
        // Every pass polls all four ports, so a lost or early event costs at most 50 ms.
        const auto timeout =
            static_cast<board::CTL_TIME_t>(c_.ms_per_tick == 0 ? 50 : 50 / c_.ms_per_tick);
        c_.ctl.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &c_.comms_events,
                               kHostLineEvents, board::CTL_TIMEOUT_DELAY, timeout);
        // A host that raised DTR gets its welcome ahead of this pass's replies.
        c_.usb.send_pending_welcomes();
        serve(&c_.ports.pod_io);
        serve(&c_.ports.v24_io);
        serve(&c_.ports.cdc1_io);
        serve(&c_.ports.cdc2_io);
    }
}

void Comms::serve(Port stream) {
    if (stream == &c_.ports.pod_io)
        drain(stream, Pod_Scan_Buffer, kAllowPod);
    else if (stream == &c_.ports.v24_io)
        drain(stream, V24_Scan_Buffer, kAllowV24);
    else if (stream == &c_.ports.cdc1_io)
        drain(stream, CDCA_Scan_Buffer, kAllowCdcA);
    else if (stream == &c_.ports.cdc2_io)
        drain(stream, CDCB_Scan_Buffer, kAllowCdcB);
}

void Comms::drain(Port stream, char* buffer, std::uint8_t allow_bit) {
    for (;;) {
        // A virtual COM port's input from a program that has closed it since
        // is not run: its answer would reach the next program.
        c_.usb.drop_input_of_closed_session(stream);
        if (stream->rx.lines == 0) break;
        velk::stream_rx_ngetline(stream, buffer, 128);
        c_.diag.diag_tx_puts(stream, buffer, 1);
        if (c_.erase_EEPROM != 0 || (Port_Allow & allow_bit) == 0) continue;
        switch (*mode_of(stream)) {
        case kMonitor: c_.parsers.Monitor_scan(stream, buffer); break;
        case kDiagnostics: c_.parsers.Diag_scan(stream, buffer); break;
        default: c_.parsers.scan(stream, buffer); break;
        }
    }
}

void Comms::drop_pending_lines() {
    // Not the ports' own buffers: one of them still holds the line being run.
    char line[128];
    for (Port stream : {&c_.ports.pod_io, &c_.ports.v24_io, &c_.ports.cdc1_io, &c_.ports.cdc2_io})
        while (stream->rx.lines != 0) {
            velk::stream_rx_ngetline(stream, line, sizeof line);
            c_.diag.diag_tx_puts(stream, line, 1);
        }
}

void Comms::lower_erase_flag(std::uint8_t& erase_flag) {
    if (erase_flag != 0) drop_pending_lines();
    erase_flag = 0;
}

std::uint8_t* Comms::mode_of(Port stream) {
    if (stream == &c_.ports.cdc1_io) return &CDC1_parser;
    if (stream == &c_.ports.cdc2_io) return &CDC2_parser;
    if (stream == &c_.ports.v24_io) return &V24_parser;
    if (stream == &c_.ports.pod_io) return &Pod_parser;
    return nullptr;
}

void Comms::Welcome(Port stream) {
    for (const char* line : Variant::kWelcome) velk::stream_tx_puts(stream, line);
}

void Comms::report_parser(Port stream) {
    const std::uint8_t* mode = mode_of(stream);
    const std::uint8_t m = mode != nullptr && *mode <= kDiagnostics ? *mode : std::uint8_t{kNormal};
    velk::stream_tx_puts(stream, kModeLines[m]);
}

void Comms::select_parser(Port stream, int mode) {
    if (mode < 0 || mode > kDiagnostics) return;
    Welcome(stream);
    if (std::uint8_t* m = mode_of(stream)) *m = static_cast<std::uint8_t>(mode);
    report_parser(stream);
    const std::uint16_t bit = c_.ports.stream_to_ID(stream);
    if (mode == kDiagnostics)
        c_.diag.diag_ports |= bit;
    else
        c_.diag.diag_ports &= static_cast<std::uint16_t>(~bit);
}

void Comms::start_Comms_task() {
    c_.kit.start_task(c_.slot, 200, &Comms::Comms_task_code, this, "Comms_task",
                      "Start Comms task\n");
}

} // namespace QV_CONTROLLER_NS
