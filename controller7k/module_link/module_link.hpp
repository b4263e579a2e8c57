// The controller's end of the links to its LED modules (one per LED channel).
#pragma once
#include "controller7k/variant/controller_ns.hpp"
#include "tasks/task_slot.hpp"
#include <cstdint>

#include "board/ctl.hpp"
#include "port.hpp"
#include "variant.hpp"
#include "velk/stream_io.hpp"

namespace QV_CONTROLLER_NS {

class TaskKit;
class Ports;
class Diag;
class Channels;
class Reports;
class Settings;
class Ticker;
class HostParsers;

class ModuleLink {
  public:
    // What this component reaches of the image.
    struct Context {
        TaskKit& kit;
        board::Ctl& ctl;
        Ports& ports;
        Diag& diag;
        Channels& chans;
        Reports& reports;
        Settings& settings;
        Ticker& ticker;
        board::CTL_EVENT_SET_t& comms_events;
        TaskSlot& slot;
        HostParsers& parsers;
    };
    explicit ModuleLink(const Context& c) : c_(c) {}

    static constexpr std::uint16_t kLineSize = 64;

    // One line buffer per link; a line takes at most 63 bytes of it.
    // One line buffer per module, A to D.
    char Chan_Scan_Buffer[Variant::kModules][kLineSize]{};

    void start_Backend_task();
    static void Backend_task_code(void* self);

    // Runs every module message found in one line; the line is cut in place.
    void Backend_server_scan(Port port, char* line);

    // A module's own switching and its trigger status both set the channel's
    // on state; every live host port hears of it.
    void indicate_chan_OnOff(Port port, char letter, char state);
    void indicate_TTL_OnOff(Port port, char letter, char state);

  private:
    void run();
    void drain(Port port, char* buffer);
    Context c_;
};

} // namespace QV_CONTROLLER_NS
