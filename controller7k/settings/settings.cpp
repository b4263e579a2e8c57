// The operations behind the configuration commands: the pod display
// settings, options, port permissions, saving and the factory restore, and
// the helpers every settings command uses. Installing an LED, presets,
// labels, factory calibration, identity and usage counters are in
// led_settings.cpp.
#include "settings/settings.hpp"
#include "controller7k/variant/controller_ns.hpp"

#include <cstdio>
#include <cstring>

#include "channels/channels.hpp"
#include "comms/comms.hpp"
#include "host_grammar/command_codes.hpp"
#include "host_replies/factory_lock.hpp"
#include "host_replies/settings_replies.hpp"
#include "housekeeping.hpp"
#include "ports/ports.hpp"
#include "positioners/motors.hpp"
#include "reports/reports.hpp"
#include "stored_data/nv_store.hpp"
#include "tasks/task_kit.hpp"
#include "variant.hpp"

namespace QV_CONTROLLER_NS {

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

void Settings::no_extended_commands(Port port) { reply(port, host_replies::kNotAvailable); }

// ----------------------------------------------------------- pod display

// Every display setting is scheduled for writing, the step up of the
// backlight included, so what the pod shows survives a restart whichever
// key set it.
void Settings::inc_backlight(Port port) {
    host_replies::inc_backlight(port, pod(), c_.nv.Usr_Data.backlight,
                                [this](const auto& field) { schedule(field); });
}

void Settings::dec_backlight(Port port) {
    step_display(port, c_.nv.Usr_Data.backlight, false, "VBL%03u\n");
}

void Settings::set_backlight(Port port, std::uint8_t value) {
    set_display(port, c_.nv.Usr_Data.backlight, value, "VBL%03u\n");
}

void Settings::inc_contrast(Port port) {
    step_display(port, c_.nv.Usr_Data.contrast, true, "VCN%03u\n");
}

void Settings::dec_contrast(Port port) {
    step_display(port, c_.nv.Usr_Data.contrast, false, "VCN%03u\n");
}

void Settings::set_contrast(Port port, std::uint8_t value) {
    set_display(port, c_.nv.Usr_Data.contrast, value, "VCN%03u\n");
}

void Settings::step_display(Port port, std::uint8_t& v, bool up, const char* format) {
    host_replies::step_display(port, pod(), v, up, format,
                               [this](const auto& field) { schedule(field); });
}

void Settings::set_display(Port port, std::uint8_t& v, std::uint8_t value, const char* format) {
    host_replies::set_display(port, pod(), v, value, format,
                              [this](const auto& field) { schedule(field); });
}

// ------------------------------------- options, permissions, save, restore

void Settings::change_option(Port port, unsigned n, int on) {
    host_replies::change_option(port, c_.nv.Usr_Data.options, n, on,
                                [this](const auto& field) { schedule(field); });
}

void Settings::set_port(Port port, char which, int value) {
    host_replies::set_port(port, pod(), c_.comms.Port_Allow, which, value);
}

void Settings::save(Port /*port*/) { c_.nv.set_spi_blocks_TX_All(); }

// A locked unit keeps its factory record and its usage counters and
// restores only the user data.
void Settings::restore_factory_settings(Port port) {
    NvStore& nv = c_.nv;
    host_replies::restore_factory(
        port, !locked(), erase_EEPROM, c_.comms,
        [&nv] {
            nv.erase_NV_Sys_data();
            nv.erase_NV_Usage_data();
        },
        [this, &nv](Port to) {
            nv.erase_NV_Usr_data();
            c_.kit.Pause_ms(100);
            c_.hk.disable_Pod_power();
            c_.kit.Pause_ms(1500);
            reply(to, "Restoring ...\n");
            nv.copy_NV_to_use();
            c_.kit.Pause_ms(1500);
        },
        [this](Port to) {
            reply(to, "EEPROM Reinitialised.\n");
            c_.hk.enable_Pod_power();
        });
}

// The system record is written 10 ms after the lock, within the pause.
void Settings::lock_Sys_data(Port port) {
    NvStore& nv = c_.nv;
    host_replies::lock_factory(port, c_.kit, nv.Sys_Data.unlocked, nv.extended_commands_allowed,
                               [&nv](const std::uint8_t&) {
                                   nv.set_spi_blocks_TX(kSysPage);
                                   nv.set_Sys_holdoff_timer_ms(10);
                               });
}

void Settings::set_fan(Port /*port*/, char /*letter*/, char state) {
    if (state == 'N') c_.hk.request_fan();
}

} // namespace QV_CONTROLLER_NS
