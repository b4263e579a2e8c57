#include "reports.hpp"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "host_replies/report_forms.hpp"
#include "host_replies/settings_replies.hpp"
#include "led_drive.hpp"
#include "nv_image.hpp"
#include "ports/ports.hpp"
#include "query_codes.hpp"
#include "tasks/task_kit.hpp"
#include "variant.hpp"

namespace controller5x {

namespace qc = query_code;

namespace {
using Line = Reports::Line;

// The order the lines of one `report` call come out in. "CURRENTS" and
// "USAGES" name codes that have no lines here.
constexpr Reports::ReportEntry kReportTable[] = {
    {qc::kModel, Line::model},        {qc::kLive, Line::live},
    {qc::kSerial, Line::serial},      {qc::kFirmware, Line::fw_ver},
    {qc::kHardware, Line::hw_ver},    {qc::kDataVersion, Line::data_ver},
    {qc::kPodVersion, Line::pod_ver}, {qc::kPodFirmware, Line::pod_fw},
    {qc::kPodHardware, Line::pod_hw}, {qc::kLamA, Line::lam_a},
    {qc::kLamB, Line::lam_b},         {qc::kLamC, Line::lam_c},
    {qc::kLamD, Line::lam_d},         {qc::kLabels, Line::lambdas},
    {qc::kDisplay, Line::display},
};
static_assert(host_replies::codes_disjoint(kReportTable),
              "every report code names one group of lines");
static_assert(std::size(kReportTable) == static_cast<std::size_t>(Line::display) + 1);
} // namespace

int level_digits(float level) {
    const int v = static_cast<int>(level + 0.3f);
    return v < 0 ? 0 : v > 100 ? 100 : v;
}

void Reports::Build_CXnnnN_message(int ch) {
    const ChannelRecord& r = c_.drive.Channel_data[ch];
    std::snprintf(CXnnnN_data, sizeof CXnnnN_data, "C%c%03d%c\n", Variant::idx_to_chan(ch),
                  level_digits(r.level), (r.flags & chan_flag::on) ? 'N' : 'F');
}

void Reports::set_CSS_chan_data(char* dest, int ch) const {
    const ChannelRecord& r = c_.drive.Channel_data[ch];
    std::snprintf(dest, 7, "%c%c%c%03d", Variant::idx_to_chan(ch),
                  (r.flags & chan_flag::selected) ? 'S' : 'X',
                  (r.flags & chan_flag::on) ? 'N' : 'F', level_digits(r.level));
}

void Reports::Build_Channel_CSS_message(int ch) {
    std::memcpy(CSS_Chan_data, "CSS", 3);
    set_CSS_chan_data(CSS_Chan_data + 3, ch);
    std::memcpy(CSS_Chan_data + 9, "\n", 2);
}

void Reports::Build_Full_CSS_message() {
    std::memcpy(CSS_Full_data, "CSS", 3);
    for (int ch = 0; ch < LedDrive::kChannels; ++ch)
        set_CSS_chan_data(CSS_Full_data + 3 + 6 * ch, ch);
    std::memcpy(CSS_Full_data + 21, "\n", 2);
}

void Reports::stat_send(Port port, int ch) {
    if (ch < 0 || ch >= LedDrive::kChannels) return;
    Build_CXnnnN_message(ch);
    Build_Channel_CSS_message(ch);
    host_replies::send_in_both_forms(c_.ports, port, c_.nv.byte(nv::kCxPorts),
                                     c_.nv.byte(nv::kCssPorts), CXnnnN_data, CSS_Chan_data);
}

void Reports::send_Chan_Status(Port port, int ch) {
    if (ch >= 0 && ch < LedDrive::kChannels) stat_send(port, ch);
}

void Reports::chan_state_query(Port port, char letter) {
    const int ch = Variant::led_index(letter);
    if (ch < 0 || port == nullptr) return;
    if (c_.ports.stream_to_ID(port) & c_.nv.byte(nv::kCssPorts)) {
        Build_Channel_CSS_message(ch);
        velk::stream_tx_puts(port, CSS_Chan_data);
    } else {
        Build_CXnnnN_message(ch);
        velk::stream_tx_puts(port, CXnnnN_data);
    }
}

void Reports::chans_query(Port port) {
    const std::uint16_t b = c_.ports.stream_to_ID(port);
    if ((b & kHostPorts) == 0) return;
    if (b & c_.nv.byte(nv::kCssPorts)) {
        Build_Full_CSS_message();
        velk::stream_tx_puts(port, CSS_Full_data);
    } else {
        for (int ch = 0; ch < LedDrive::kChannels; ++ch)
            chan_state_query(port, Variant::idx_to_chan(ch));
    }
}

void Reports::send_CSS_report(Port port) {
    if (port == nullptr) return;
    Build_Full_CSS_message();
    velk::stream_tx_puts(port, CSS_Full_data);
}

void Reports::multicast_CSS_report(Port port) {
    Build_Full_CSS_message();
    c_.ports.multicast_puts(c_.ports.stream_to_ID(port), kHostPorts, CSS_Full_data);
}

void Reports::set_live(Port port, int on) {
    host_replies::set_live(c_.ports, port, on);
    report(port, qc::kLive);
}

void Reports::telemetry(Port port, int on) {
    host_replies::telemetry(c_.ports, port, on, {multicast_Temps, multicast_Volts});
}

void Reports::report(Port port, std::uint32_t codes) {
    host_replies::send_report(port, codes, kReportTable,
                              [this](Port to, Line line) { emit(to, line); });
}

void Reports::emit(Port port, Line which) {
    char line[48];
    auto put = [&](const char* fmt, auto... args) {
        std::snprintf(line, sizeof line, fmt, args...);
        velk::stream_tx_puts(port, line);
    };
    const NvImage& nvd = c_.nv;
    switch (which) {
    case Line::model: {
        const char letter = static_cast<char>(nvd.byte(nv::kModel));
        velk::stream_tx_puts(port, host_replies::model_line(letter));
        std::snprintf(line, sizeof line, "Model:%c\n", letter);
        c_.kit.syslog(line);
        break;
    }
    case Line::live: velk::stream_tx_puts(port, host_replies::live_line(c_.ports, port)); break;
    case Line::serial:
        put("XSERIAL=%.*s\n", static_cast<int>(nv::kSerialLength),
            reinterpret_cast<const char*>(nvd.NV_Data + nv::kSerial));
        break;
    case Line::fw_ver:
        put("XFW_VER=%d.%0d.%d\n", Variant::kVersionMajor, Variant::kVersionMinor,
            Variant::kVersionBuild);
        break;
    case Line::hw_ver: put("XHW_VER=%d\n", c_.HW_coding); break;
    case Line::data_ver:
        put("XDATA_VER=%d.%d\n", nvd.byte(nv::kSysVersion), nvd.byte(nv::kUsrVersion));
        break;
    case Line::pod_ver: put("XPOD_VER=%s\n", pod_firmware); break;
    case Line::pod_fw: put("XPOD_FW=%s\n", pod_firmware); break;
    case Line::pod_hw: put("XPOD_HW=%s\n", pod_hardware); break;
    case Line::lam_a:
    case Line::lam_b:
    case Line::lam_c: {
        const int ch = static_cast<int>(which) - static_cast<int>(Line::lam_a);
        put("LAM:%c:%s\n", Variant::idx_to_chan(ch), c_.drive.Channel_data[ch].label);
        break;
    }
    case Line::lam_d: velk::stream_tx_puts(port, "LAM:D:---- \n"); break;
    case Line::lambdas:
        for (int ch = 0; ch < LedDrive::kChannels; ++ch)
            put("LAMBDA:%c0:%s\n", Variant::idx_to_chan(ch), c_.drive.Channel_data[ch].label);
        break;
    case Line::display: {
        put("VBL%03d\n", nvd.byte(nv::kBacklight));
        put("VCN%03d\n", nvd.byte(nv::kContrast));
        constexpr char kUsageLetter[4] = {'A', 'B', 'C', 'S'};
        for (int k = 0; k < 4; ++k)
            put("VU%c%lu\n", kUsageLetter[k], static_cast<unsigned long>(nvd.usage(k)));
        break;
    }
    }
}

void Reports::report_option(Port port, unsigned n) {
    if (port != nullptr) host_replies::report_option(port, c_.nv.byte(nv::kOptions), n);
}

} // namespace controller5x
