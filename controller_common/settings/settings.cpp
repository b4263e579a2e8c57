// The operations behind the configuration commands: the pod display
// settings, options, port permissions, saving and the factory restore, and
// the helpers every settings command uses. Installing an LED, presets,
// labels, factory calibration, identity and usage counters are in
// led_settings.cpp.
#include "settings/settings.hpp"
#include "controller_ns.hpp"

#include <cstdio>
#include <cstring>

#include "channels/channels.hpp"
#include "comms/comms_task.hpp"
#include "host_grammar/command_codes.hpp"
#include "housekeeping.hpp"
#include "ports/ports.hpp"
#include "positioners/motors.hpp"
#include "reports/reports.hpp"
#include "stored_data/nv_store.hpp"
#include "tasks/task_kit.hpp"
#include "variant.hpp"

namespace QV_CONTROLLER_NS {

namespace {
constexpr const char* kNotAvailable = "Command not available\n";
} // namespace

// ------------------------------------------------------------ helpers

bool Settings::locked() const { return c_.nv.extended_commands_allowed == 0; }

int Settings::record_of(char letter, char position) {
    const int r = static_cast<int>(kLedsPerChannel) * chan_to_idx(letter) + (position - '0');
    return r >= 0 && r < static_cast<int>(kLedRecords) ? r : -1;
}

void Settings::schedule(const void* first, const void* last) {
    c_.nv.set_spi_range_TX(first, last);
}

void Settings::reply(Port port, const char* text) {
    if (port != nullptr) velk::stream_tx_puts(port, text);
}

Port Settings::pod() const { return &c_.ports.pod_io; }

bool Settings::is_pod(Port port) const { return port == pod(); }

void Settings::no_extended_commands(Port port) { reply(port, kNotAvailable); }

// ----------------------------------------------------------- pod display

void Settings::send_display_line(Port port, const char* format, std::uint8_t value) {
    char line[8];
    std::snprintf(line, sizeof line, format, value);
    reply(port, line);
}

// Every display setting is scheduled for writing, the step up of the
// backlight included, so what the pod shows survives a restart whichever
// key set it.
void Settings::inc_backlight(Port port) {
    std::uint8_t& v = c_.nv.Usr_Data.backlight;
    if (v < kDisplayMax) {
        ++v;
        schedule(v);
    }
    send_display_line(port, "VBL%03d\n", v);
    send_display_line(pod(), "VBL%03d\n", v);
}

void Settings::dec_backlight(Port port) {
    step_display(port, c_.nv.Usr_Data.backlight, false, "VBL%03d\n");
}

void Settings::set_backlight(Port port, std::uint8_t value) {
    set_display(port, c_.nv.Usr_Data.backlight, value, "VBL%03d\n");
}

void Settings::inc_contrast(Port port) {
    step_display(port, c_.nv.Usr_Data.contrast, true, "VCN%03d\n");
}

void Settings::dec_contrast(Port port) {
    step_display(port, c_.nv.Usr_Data.contrast, false, "VCN%03d\n");
}

void Settings::set_contrast(Port port, std::uint8_t value) {
    set_display(port, c_.nv.Usr_Data.contrast, value, "VCN%03d\n");
}

// A display setting one step up or down within 0 to kDisplayMax, scheduled
// when it changed; the pod shows the value, and so does a requester that is
// not the pod.
void Settings::step_display(Port port, std::uint8_t& v, bool up, const char* format) {
    if (up ? v < kDisplayMax : v > 0) {
        v = static_cast<std::uint8_t>(up ? v + 1 : v - 1);
        schedule(v);
    }
    send_display_line(pod(), format, v);
    if (!is_pod(port)) send_display_line(port, format, v);
}

// A display setting given outright; out-of-range values are ignored.
void Settings::set_display(Port port, std::uint8_t& v, std::uint8_t value, const char* format) {
    if (value > kDisplayMax) return;
    v = value;
    schedule(v);
    if (!is_pod(port)) send_display_line(port, format, v);
}

// ------------------------------------- options, permissions, save, restore

void Settings::change_option(Port port, unsigned n, int on) {
    std::uint32_t& options = c_.nv.Usr_Data.options;
    if (n < option::kCount) {
        const std::uint32_t bit = 1u << n;
        options = on != 0 ? options | bit : options & ~bit;
    }
    schedule(options);
    c_.reports.report_option(port, static_cast<std::uint16_t>(n));
}

void Settings::set_port(Port port, char which, int value) {
    std::uint8_t bit = 0;
    const char* format = nullptr;
    switch (which) {
    case 'A':
        bit = 0x01;
        format = "PORT:A=%s\n";
        break;
    case 'B':
        bit = 0x02;
        format = "PORT:B=%s\n";
        break;
    case 'P':
        bit = 0x04;
        format = "PORT:P=%s\n";
        break;
    case 'V':
        bit = 0x08;
        format = "PORT:V=%s\n";
        break;
    default: return;
    }
    std::uint8_t& allow = c_.comms.Port_Allow;
    if (value != '?') {
        allow = value != 0 ? static_cast<std::uint8_t>(allow | bit)
                           : static_cast<std::uint8_t>(allow & ~bit);
        // The pod is told when its own input is opened or closed.
        if (which == 'P') reply(pod(), value != 0 ? "PORT:P=ON\n" : "PORT:P=OFF\n");
    }
    char line[16];
    std::snprintf(line, sizeof line, format, (allow & bit) != 0 ? "ON" : "OFF");
    reply(port, line);
}

void Settings::save(Port /*port*/) { c_.nv.set_spi_blocks_TX_All(); }

void Settings::restore_factory_settings(Port port) {
    NvStore& nv = c_.nv;
    reply(port, "Erasing ...\n");
    if (!locked()) {
        // The host and module links drop every line until the defaults are in use.
        erase_EEPROM = 'Y';
        reply(port, "(Everything!)\n");
        nv.erase_NV_Sys_data();
        nv.erase_NV_Usage_data();
    } else {
        // A locked unit keeps its factory record and its usage counters.
        reply(port, kNotAvailable);
    }
    nv.erase_NV_Usr_data();

    c_.kit.Pause_ms(100);
    c_.hk.disable_Pod_power();
    c_.kit.Pause_ms(1500);

    reply(port, "Restoring ...\n");
    nv.copy_NV_to_use();
    c_.kit.Pause_ms(1500);

    // The restore runs in the Comms task, so host lines that arrived meanwhile
    // are still waiting; they are dropped with the flag still up.
    if (erase_EEPROM != 0) c_.comms.drop_pending_lines();
    erase_EEPROM = 0;
    reply(port, "EEPROM Reinitialised.\n");
    c_.hk.enable_Pod_power();
}

void Settings::lock_Sys_data(Port port) { c_.nv.lock_Sys_data(port); }

void Settings::set_fan(Port /*port*/, char /*letter*/, char state) {
    if (state == 'N') c_.hk.request_fan();
}

} // namespace QV_CONTROLLER_NS
