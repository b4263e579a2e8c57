// The parsers of the host-facing ports: the generated scanners of the
// three-channel host grammar bound to the components that own its operations.
#pragma once
#include "port.hpp"

namespace controller5x {

class Controller5x;

class HostParsers {
  public:
    explicit HostParsers(Controller5x& c) : c_(c) {}

    void scan(Port port, char* line);
    void Monitor_scan(Port port, char* line);
    void Diag_scan(Port port, char* line);

  private:
    Controller5x& c_;
};

} // namespace controller5x
