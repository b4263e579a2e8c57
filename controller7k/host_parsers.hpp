// The parsers of the host-facing ports: the generated scanners of the host
// grammar bound to the components that own its operations.
#pragma once
#include "port.hpp"

namespace controller7k {

class Channels;
class Reports;
class Settings;
class Motors;
class Comms;
class Diag;

class HostParsers {
  public:
    // The components whose operations the host grammar calls.
    struct Context {
        Channels& chans;
        Reports& reports;
        Settings& settings;
        Motors& motors;
        Comms& comms;
        Diag& diag;
    };
    explicit HostParsers(const Context& c) : c_(c) {}

    void scan(Port port, char* line);
    void Monitor_scan(Port port, char* line);
    void Diag_scan(Port port, char* line);

  private:
    Context c_;
};

} // namespace controller7k
