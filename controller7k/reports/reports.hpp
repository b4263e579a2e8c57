// Channel state lines, LAM lines, live reporting, and the query reports.
#pragma once
#include "controller7k/variant/controller_ns.hpp"
#include <cstddef>
#include <cstdint>

#include "host_grammar/command_codes.hpp"
#include "host_replies/report_table.hpp"
#include "port.hpp"
#include "variant.hpp"
#include "velk/stream_io.hpp"

namespace QV_CONTROLLER_NS {

class Ports;
class Channels;
class Comms;
class NvStore;

class Reports {
  public:
    // What this component reaches of the image.
    struct Context {
        Ports& ports;
        Channels& chans;
        Comms& comms;
        NvStore& nv;
        const std::uint8_t& HW_coding;
    };
    explicit Reports(const Context& c) : c_(c) {}

    // ---- line buffers, rebuilt before each use
    static constexpr std::size_t kCxSize = 8;
    static constexpr std::size_t kFullCssSize = 29;
    static constexpr std::size_t kChanCssSize = 16;
    static constexpr std::size_t kShortCssSize = 17;
    static constexpr std::size_t kLamSize = 12;
    static constexpr std::size_t kLamsSlot = 10;
    static constexpr std::size_t kLamsSize = 42;
    static constexpr std::size_t kLedDataSize = 100;
    static constexpr std::size_t kGroupSize = 6;

    char CXnnnN_data[kCxSize]{};
    char CSS_Full_data[kFullCssSize]{};
    char CSS_Chan_data[kChannels][kChanCssSize]{};
    char CSS_Short_data[kLedChannels][kShortCssSize]{};
    char LAM_string[kLedChannels][kLamSize]{};
    char LAMS_message[kLamsSize]{};
    char LED_data[kLedDataSize]{};

    // ---- texts the pod and the modules tell about themselves
    static constexpr std::size_t kReportField = 10;
    static constexpr int kPodFirmware = 0;
    static constexpr int kPodHardware = 1;
    static constexpr int kModuleFirmware = 2; // modules A to D are fields 2 to 5
    char Report_Strings[6 * kReportField]{};
    char* report_field(int n) { return &Report_Strings[n * kReportField]; }

    // Ports subscribed to the periodic telemetry lines.
    std::uint16_t multicast_Temps = 0;
    std::uint16_t multicast_Volts = 0;

    // ---- channel state lines
    void Build_CXnnnN_message(int idx);
    void set_CSS_chan_data(char* destination, int idx);
    void Build_Full_CSS_message();
    void Build_Channel_CSS_message(int idx);
    void Build_Short_CSS_message(int k);
    void Build_LED_data(char* destination, std::size_t size, int record);
    // The three level digits of a level in percent.
    static void level_digits(char* destination, float level);

    void send_Backend_CSS(int idx);
    void stat_send(Port port, int idx);
    void send_Chan_Status(Port port, int idx);
    void chan_state_query(Port port, char letter);
    void chans_query(Port port);
    void send_CSS_report(Port port);
    void report_chan(Port port, int k);
    void set_live(Port port, int on);

    // ---- queries and identity
    void report(Port port, std::uint32_t codes);
    void report_option(Port port, std::uint16_t n);
    void telemetry(Port port, int on);

    // The kinds of report lines, in the order `report` emits them.
    enum class Line : std::uint8_t {
        model,
        live,
        made,
        mode,
        parser,
        serial,
        fw_ver,
        hw_ver,
        data_ver,
        pod_fw,
        fw_bak,
        pod_hw,
        lams,
        lambdas,
        currents,
        curves,
        usages,
        display,
    };
    using ReportEntry = host_replies::ReportEntry<Line>;

  private:
    void emit(Port port, Line line);
    void rebuild_LAMS_message();

    Context c_;
};

} // namespace QV_CONTROLLER_NS
