// Channel state lines (CX and CSS forms), the rule of which port gets
// which form, live reporting, and the identity reports of `report`.
#pragma once
#include <cstdint>

#include "host_replies/report_table.hpp"
#include "port.hpp"

namespace controller5x {

class LedDrive;
class NvImage;
class Ports;
class TaskKit;

class Reports {
  public:
    // What this component reaches of the image.
    struct Context {
        LedDrive& drive;
        NvImage& nv;
        Ports& ports;
        TaskKit& kit; // the syslog
        const std::uint8_t& HW_coding;
    };
    explicit Reports(const Context& c) : c_(c) {}

    char CXnnnN_data[8]{};
    char CSS_Chan_data[16]{};
    char CSS_Full_data[24]{};
    char pod_firmware[11]{};
    char pod_hardware[11]{};
    // The ports subscribed to the temperature and voltage lines ("T?").
    std::uint16_t multicast_Temps = 0;
    std::uint16_t multicast_Volts = 0;

    void Build_CXnnnN_message(int ch);
    void Build_Channel_CSS_message(int ch);
    void Build_Full_CSS_message();
    void stat_send(Port port, int ch);
    void send_Chan_Status(Port port, int ch);
    void chan_state_query(Port port, char letter);
    void chans_query(Port port);
    void send_CSS_report(Port port);
    void multicast_CSS_report(Port port);
    void set_live(Port port, int on);
    void telemetry(Port port, int on);
    void report(Port port, std::uint32_t codes);
    void report_option(Port port, unsigned n);

    // The groups of report lines, in the order `report` sends them.
    enum class Line : std::uint8_t {
        model,
        live,
        serial,
        fw_ver,
        hw_ver,
        data_ver,
        pod_ver,
        pod_fw,
        pod_hw,
        lam_a,
        lam_b,
        lam_c,
        lam_d,
        lambdas,
        display,
    };
    using ReportEntry = host_replies::ReportEntry<Line>;

  private:
    void emit(Port port, Line line);
    void set_CSS_chan_data(char* dest, int ch) const;
    Context c_;
};

// The three level digits: the level plus 0.3, truncated, at most 100.
int level_digits(float level);

} // namespace controller5x
