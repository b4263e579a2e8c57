// The transcript: every byte on every host port, with its virtual time.
//
// One line per line of traffic:
//
//     <virtual seconds, 9 decimals> <port> <direction> <escaped bytes>
//     12.000191000 cdc-a h>d *IDN?\r
//     12.004000000 cdc-a d>h qV7160\r\n
//
// Direction "h>d" is host to device, "d>h" device to host. The time is that of
// the line's first byte. A line ends after its LF; a partial line is written
// out when the other direction of the same port speaks (so question and answer
// stay in order), when it reaches kMaxLine bytes, when the port has been quiet
// for `idle` of wall time, and at the end. CR is written \r, LF \n, a backslash
// \\, other bytes outside printable ASCII \xNN. Lines of different ports may
// appear slightly out of time order; each port's own lines are in order.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "bridges/pacer.hpp"
#include "sim/event_queue.hpp"

namespace sim {

enum class Direction : std::uint8_t { to_device, to_host };

// CR as \r, LF as \n, backslash as \\, printable ASCII as is, the rest \xNN.
std::string escape_bytes(std::span<const std::uint8_t> bytes);
// "12.000191000"
std::string format_virtual_time(Nanos t);

class Transcript {
  public:
    static constexpr std::size_t kMaxLine = 4096;

    explicit Transcript(std::ostream& out, WallNanos idle = 200'000'000) : out_(out), idle_(idle) {}
    ~Transcript() { flush_all(); }
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    // `at`: virtual time of the bytes, `wall`: wall time they were seen.
    void record(std::string_view port, Direction dir, std::span<const std::uint8_t> bytes, Nanos at,
                WallNanos wall);
    // Writes out partial lines that have been quiet for `idle` by `wall`.
    void flush_idle(WallNanos wall);
    // When the next partial line falls idle (nullopt: none pending).
    std::optional<WallNanos> idle_deadline() const;
    void flush_all();

  private:
    struct Pending {
        std::string bytes;
        Nanos start = 0;
        WallNanos last_wall = 0;
    };
    using Key = std::pair<std::string, Direction>;
    void emit(const Key& key, Pending& p);

    std::ostream& out_;
    WallNanos idle_;
    std::map<Key, Pending> pending_;
};

} // namespace sim
