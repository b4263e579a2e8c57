#include "module_link/module_link.hpp"
#include "controller7k/variant/controller_ns.hpp"

#include <cstring>

#include "Backend_server.hpp"
#include "channels/channels.hpp"
#include "diag/diag.hpp"
#include "host_grammar/host_forwards.hpp"
#include "host_parsers.hpp"
#include "ports/ports.hpp"
#include "reports/reports.hpp"
#include "settings/settings.hpp"
#include "tasks/task_kit.hpp"
#include "ticker/ticker.hpp"
#include "variant.hpp"

namespace QV_CONTROLLER_NS {

namespace {

constexpr board::CTL_EVENT_SET_t kModuleLineEvents = 0x39; // USART1, UART4, UART5, USART6
constexpr std::uint16_t kLineWaitMs = 50;

// The module scanner's operations, each on the component that owns it.
struct ModuleOps {
    using Port = velk::stream_io*;
    ModuleLink& self;
    const ModuleLink::Context& c;

    void indicate_chan_OnOff(Port p, char letter, char state) {
        self.indicate_chan_OnOff(p, letter, state);
    }
    void indicate_TTL_OnOff(Port p, char letter, char state) {
        self.indicate_TTL_OnOff(p, letter, state);
    }
    QV_FORWARD(settings, set_fan)
    QV_FORWARD(chans, store_temp)
    QV_FORWARD(chans, store_volts)
    QV_FORWARD(settings, func_generator)
    QV_FORWARD(settings, store)
    QV_FORWARD(reports, report)
    QV_FORWARD(reports, send_CSS_report)
};

#undef QV_FORWARD

static_assert(ModuleOperations<ModuleOps>,
              "every module message names the component that owns its operation");

} // namespace

void ModuleLink::start_Backend_task() {
    c_.kit.start_task(c_.slot, 220, &ModuleLink::Backend_task_code, this, "Backend task",
                      "Start Backend task\n");
}

void ModuleLink::Backend_task_code(void* self) { static_cast<ModuleLink*>(self)->run(); }

void ModuleLink::run() {
    while (!c_.kit.settings_in_use()) c_.kit.Pause_ms(20);
    c_.kit.Pause_ms(20);

    struct Link {
        Port port;
        char* buffer;
    };
    Link links[Variant::kModules];
    for (int m = 0; m < Variant::kModules; ++m)
        links[m] = {&c_.ports.usart_io[Variant::kModuleUsart[m]], Chan_Scan_Buffer[m]};

    // Every module learns the controller's versions as if it had asked; the
    // scanner cuts its line, so each run gets a fresh copy.
    for (const Link& l : links) {
        std::memcpy(l.buffer, "XVER\n", sizeof "XVER\n");
        c_.parsers.scan(l.port, l.buffer);
    }

    for (;;) {
        // Every pass drains all four links, so a lost event costs at most one wait.
        const auto timeout = static_cast<board::CTL_TIME_t>(
            c_.ticker.ms_per_tick == 0 ? kLineWaitMs : kLineWaitMs / c_.ticker.ms_per_tick);
        c_.ctl.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &c_.comms_events,
                               kModuleLineEvents, board::CTL_TIMEOUT_DELAY, timeout);
        for (const Link& l : links) drain(l.port, l.buffer);
    }
}

void ModuleLink::drain(Port port, char* buffer) {
    while (port->rx.lines != 0) {
        velk::stream_rx_ngetline(port, buffer, kLineSize);
        c_.diag.diag_tx_puts(port, buffer, 1);
        // While the factory settings are restored nothing a module says counts.
        if (c_.settings.erase_EEPROM != 0) continue;
        Backend_server_scan(port, buffer);
    }
}

void ModuleLink::Backend_server_scan(Port port, char* line) {
    ModuleOps ops{*this, c_};
    QV_CONTROLLER_NS::Backend_server_scan(ops, port, line);
}

// The announcement goes out even when nothing changed: the module's word is
// news to the hosts either way. The module itself is not answered.
void ModuleLink::indicate_chan_OnOff(Port, char letter, char state) {
    const int idx = chan_to_idx(letter);
    std::uint8_t& flags = c_.chans.Channel_data[idx].flags;
    flags = state == 'N' ? static_cast<std::uint8_t>(flags | Channels::kOn)
                         : static_cast<std::uint8_t>(flags & ~Channels::kOn);
    c_.reports.stat_send(nullptr, idx);
}

void ModuleLink::indicate_TTL_OnOff(Port port, char letter, char state) {
    indicate_chan_OnOff(port, letter, state);
}

} // namespace QV_CONTROLLER_NS
