#include "settings.hpp"

#include <cstdio>
#include <cstring>

#include "bootloader.hpp"
#include "comms/comms.hpp"
#include "host_grammar/command_codes.hpp"
#include "host_replies/factory_lock.hpp"
#include "host_replies/settings_replies.hpp"
#include "led_drive.hpp"
#include "nv_image.hpp"
#include "ports/ports.hpp"
#include "query_codes.hpp"
#include "reports.hpp"
#include "tasks/task_kit.hpp"
#include "variant.hpp"
#include "velk/text.hpp"

namespace controller5x {

namespace {
constexpr std::uint8_t kMaxCurrentTenths = 70;
constexpr std::size_t kPodTextLength = 10;
constexpr std::uint16_t kSoonMs = 100; // the hold-off of a command that asks for a soon write
} // namespace

Port Settings::pod() const { return &c_.ports.pod_io; }

bool Settings::refuse_locked(Port port) {
    if (c_.nv.extended_allowed()) return false;
    velk::stream_tx_puts(port, host_replies::kNotAvailable);
    return true;
}

void Settings::change_option(Port port, unsigned n, int on) {
    host_replies::change_option(port, c_.nv.byte(nv::kOptions), n, on, [this](const auto&) {
        c_.nv.schedule(nv::kBlockOptions, kSoonMs);
    });
}

void Settings::set_port(Port port, char letter, int value) {
    host_replies::set_port(port, pod(), c_.comms.Port_Allow, letter, value);
}

void Settings::schedule_display(const std::uint8_t&) { c_.nv.schedule(nv::kBlockDisplay); }

void Settings::inc_backlight(Port port) {
    host_replies::inc_backlight(port, pod(), c_.nv.byte(nv::kBacklight),
                                [this](const auto& v) { schedule_display(v); });
}
void Settings::dec_backlight(Port port) { step(port, nv::kBacklight, false, "VBL%03u\n"); }
void Settings::set_backlight(Port port, std::uint8_t v) {
    set(port, nv::kBacklight, v, "VBL%03u\n");
}
void Settings::inc_contrast(Port port) { step(port, nv::kContrast, true, "VCN%03u\n"); }
void Settings::dec_contrast(Port port) { step(port, nv::kContrast, false, "VCN%03u\n"); }
void Settings::set_contrast(Port port, std::uint8_t v) { set(port, nv::kContrast, v, "VCN%03u\n"); }

void Settings::step(Port port, std::size_t offset, bool up, const char* format) {
    host_replies::step_display(port, pod(), c_.nv.byte(offset), up, format,
                               [this](const auto& v) { schedule_display(v); });
}

void Settings::set(Port port, std::size_t offset, std::uint8_t v, const char* format) {
    host_replies::set_display(port, pod(), c_.nv.byte(offset), v, format,
                              [this](const auto& field) { schedule_display(field); });
}

void Settings::store(Port port, int code, const char* text) {
    using host_replies::TextGuard;
    char* nv_text = reinterpret_cast<char*>(c_.nv.NV_Data);
    // The factory texts are stored data; the pod's texts are told by the
    // pod and kept whatever the lock.
    const host_replies::StoredText texts[] = {
        {store_code::kMade, nv_text + nv::kMade, nv::kMadeLength, TextGuard::factory},
        {store_code::kSerial, nv_text + nv::kSerial, nv::kSerialLength, TextGuard::factory},
        {store_code::kPodFirmware, c_.reports.pod_firmware, kPodTextLength, TextGuard::open},
        {store_code::kPodHardware, c_.reports.pod_hardware, kPodTextLength, TextGuard::open},
    };
    host_replies::store_text(port, code, text, texts, c_.nv.extended_allowed(),
                             [this](const host_replies::StoredText& t) {
                                 const auto at = static_cast<std::size_t>(
                                     t.field - reinterpret_cast<char*>(c_.nv.NV_Data));
                                 c_.nv.schedule(static_cast<int>(at / nv::kBlockSize), kSoonMs);
                             });
}

void Settings::set_LAM(Port port, char letter, const char* text) {
    if (refuse_locked(port)) return;
    const int ch = Variant::led_index(letter);
    if (ch < 0) return;
    const velk::Decimal number = velk::read_decimal<velk::Overflow::clamp31>(text);
    const char* p = number.end;
    const unsigned n = number.value > kMaxCurrentTenths ? kMaxCurrentTenths : number.value;
    const std::size_t base = nv::kChannel[ch];
    c_.nv.byte(base) = static_cast<std::uint8_t>(n);
    c_.nv.byte(base + nv::kChanByte) = 3;
    ChannelRecord& r = c_.drive.Channel_data[ch];
    r.amps = static_cast<float>(n) / 10.0f;
    char* label = reinterpret_cast<char*>(c_.nv.NV_Data + base + nv::kLabel);
    if (*p == ':') {
        // At most six characters, and never more than the field holds with its zero.
        const std::size_t room = nv::kLabelField[ch] - 1;
        std::size_t k = 0;
        for (++p; k < 6 && k < room && p[k] != '\0' && p[k] != '\r' && p[k] != '\n'; ++k)
            label[k] = p[k];
        label[k] = '\0';
        std::memset(r.label, 0, sizeof r.label);
        std::memcpy(r.label, label, k);
    }
    c_.drive.init_pwm_lookup(ch);
    c_.nv.sys_holdoff = 100;
    c_.nv.schedule(ch == 2 ? nv::kBlockChannelC : nv::kBlockChannelsAB, 100);
    char line[32];
    std::snprintf(line, sizeof line, "XSETLAM:%c=%u:%.6s\n", letter, n, label);
    velk::stream_tx_puts(pod(), line);
}

void Settings::set_model(Port port, char letter) {
    host_replies::set_model(
        port, pod(), c_.nv.extended_allowed(), c_.HW_coding, letter,
        [this](char stored) {
            c_.nv.byte(nv::kModel) = static_cast<std::uint8_t>(stored);
            c_.nv.schedule(nv::kBlockMade, kSoonMs);
        },
        [this](Port to) { c_.reports.report(to, query_code::kModel); });
}

// On an open unit the data versions are cleared, so the start-up
// initialisation puts every record back to its defaults.
void Settings::restore_factory_settings(Port port) {
    NvImage& nv = c_.nv;
    host_replies::restore_factory(
        port, nv.extended_allowed(), erase_EEPROM, c_.comms,
        [&nv] {
            nv.byte(nv::kSysVersion) = 0;
            nv.byte(nv::kUsrVersion) = 0;
        },
        [this, &nv](Port) {
            nv.init_NV_data();
            nv.spi_blocks_TX = 0xFF;
            nv.sys_holdoff = 100;
            c_.kit.Pause_ms(1000);
        },
        [this](Port to) {
            c_.drive.copy_NV_to_use();
            velk::stream_tx_puts(to, "Restored\n");
        });
}

// The stored byte is the lock itself; its block goes out 100 ms later,
// within the pause.
void Settings::lock_Sys_data(Port port) {
    NvImage& nv = c_.nv;
    std::uint8_t& lock = nv.byte(nv::kExtended);
    host_replies::lock_factory(port, c_.kit, lock, lock,
                               [&nv](const std::uint8_t&) { nv.schedule(nv::kBlockMade, 100); });
}

void Settings::reset(Port) { c_.boot.reboot(0); }

} // namespace controller5x
