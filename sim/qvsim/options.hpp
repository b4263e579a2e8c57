// qvsim's command line.
#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bridges/pacer.hpp"
#include "bridges/tcp_bridge.hpp"

namespace sim {

// A command line qvsim cannot use; the text says what is wrong. Exit status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the command line asks for cannot be had on this host (a --tcp port in
// use, an address that does not resolve). Exit status 2 as well.
class StartError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What runs: a whole model, or one image alone on a bench.
struct InstrumentChoice {
    std::string model = "qV-7160"; // with device empty
    std::string device;            // "controller7k", "backend", "pod7k", "controller5x", "pod5x"
    std::vector<std::string> external; // links of the model left to host programs
};

struct QvsimOptions {
    InstrumentChoice choice;
    std::filesystem::path state_dir = "qvsim-state";
    Speed speed{};
    std::optional<TcpEndpoint> tcp; // cdc-a on port, cdc-b on port+1, v24 on port+2
    std::optional<std::filesystem::path> transcript;
    std::optional<TcpEndpoint> panel; // the front panel's web server
    // Virtual time runs flat out to the first whole millisecond at which the
    // instrument serves, and stays paused there: every run starts at the
    // same instant, whatever the host's speed.
    bool paused = false;
    bool help = false;
};

// The arguments after the program name. Options take their value as the next
// argument or after '=' (--speed=2). Throws UsageError.
QvsimOptions parse_qvsim_options(const std::vector<std::string>& args);

std::string qvsim_usage(std::string_view program);

} // namespace sim
