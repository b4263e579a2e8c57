// The Comms task: takes complete lines from the host-facing ports and hands
// each to the parser selected for its port.
#pragma once
#include "controller_image.hpp"
#include "tasks/task_slot.hpp"
#include <cstdint>

#include "board/ctl.hpp"
#include "host_grammar/command_codes.hpp"
#include "port.hpp"
#include "velk/stream_io.hpp"

namespace QV_CONTROLLER_NS {

class Diag;
class Ports;
class TaskKit;
class UsbCdc;
class HostParsers;

// A port's parser mode is one of the grammar's (command_codes.hpp).
using parser_mode::kDiagnostics;
using parser_mode::kMonitor;
using parser_mode::kNormal;

class Comms {
  public:
    // What this component reaches of the image.
    struct Context {
        TaskKit& kit;
        board::Ctl& ctl;
        Diag& diag;
        Ports& ports;
        const std::uint8_t& erase_EEPROM; // lines are dropped while the factory settings return
        const std::uint16_t& ms_per_tick;
        UsbCdc& usb;
        board::CTL_EVENT_SET_t& comms_events;
        HostParsers& parsers;
        TaskSlot& slot;
    };
    explicit Comms(const Context& c) : c_(c) {}

    std::uint8_t CDC1_parser = kNormal;
    std::uint8_t CDC2_parser = kNormal;
    std::uint8_t V24_parser = kNormal;
    std::uint8_t Pod_parser = kNormal;
    char Pod_Scan_Buffer[128]{};
    char V24_Scan_Buffer[128]{};
    char CDCA_Scan_Buffer[128]{};
    char CDCB_Scan_Buffer[128]{};
    // Input permissions: bit 0 CDC A, bit 1 CDC B, bit 2 Pod, bit 3 V24.
    std::uint8_t Port_Allow = 0x0F;

    void start_Comms_task();
    static void Comms_task_code(void* self);
    // One pass over a host-facing port: every complete line waiting on it is
    // taken into the port's buffer, copied to the monitor and parsed.
    void serve(Port stream);
    void Welcome(Port stream);
    void report_parser(Port stream);
    void select_parser(Port stream, int mode);
    // Reads every line waiting on the host-facing ports and drops it (copied
    // to the monitor as usual); the factory restore calls it from inside a line.
    void drop_pending_lines();
    // The end of a factory restore, which runs in this task: host lines that
    // arrived while the erase flag was up are still waiting, and are dropped
    // before the flag comes down.
    void lower_erase_flag(std::uint8_t& erase_flag);
    // The mode byte of a host-facing port, or null for a channel port.
    std::uint8_t* mode_of(Port stream);

  private:
    void run();
    void drain(Port stream, char* buffer, std::uint8_t allow_bit);
    Context c_;
};

} // namespace QV_CONTROLLER_NS
