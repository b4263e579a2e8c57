/*
 * Gathers the bytes of each port and direction into lines and writes every finished line with the
 * virtual time of its first byte. record() collects into pending_, and emit() alone writes an
 * entry out and empties it, for the idle and final flushes too. Nothing here runs a timer: the
 * caller asks idle_deadline() when to wake and then calls flush_idle().
 */
#include "bridges/transcript.hpp"

#include <cstdio>

namespace sim {

std::string escape_bytes(std::span<const std::uint8_t> bytes) {
    std::string s;
    s.reserve(bytes.size());
    for (const std::uint8_t b : bytes) {
        switch (b) {
        case '\r': s += "\\r"; break;
        case '\n': s += "\\n"; break;
        case '\\': s += "\\\\"; break;
        default:
            if (b >= 0x20 && b < 0x7F) {
                s += static_cast<char>(b);
            } else {
                // Backslash, x, two digits and the terminator: byte 0x07 becomes \x07.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", b);
                s += hex;
            }
        }
    }
    return s;
}

std::string format_virtual_time(Nanos t) {
    char buf[40];
    // The remainder is padded to nine digits, so 191000 ns past second 12 prints as 12.000191000,
    // not 12.191000.
    std::snprintf(buf, sizeof buf, "%llu.%09llu", static_cast<unsigned long long>(t / kSecond),
                  static_cast<unsigned long long>(t % kSecond));
    return buf;
}

void Transcript::emit(const Key& key, Pending& p) {
    // Entries stay in the map after being written, so the flushes meet empty ones again.
    if (p.bytes.empty()) return;
    const auto* data = reinterpret_cast<const std::uint8_t*>(p.bytes.data());
    out_ << format_virtual_time(p.start) << ' ' << key.first << ' '
         << (key.second == Direction::to_device ? "h>d" : "d>h") << ' '
         << escape_bytes({data, p.bytes.size()}) << '\n';
    out_.flush();
    p.bytes.clear();
}

void Transcript::record(std::string_view port, Direction dir, std::span<const std::uint8_t> bytes,
                        Nanos at, WallNanos wall) {
    if (bytes.empty()) return;
    // The other direction of this port speaking closes our partial line.
    const Key other{std::string(port),
                    dir == Direction::to_device ? Direction::to_host : Direction::to_device};
    if (auto it = pending_.find(other); it != pending_.end()) emit(it->first, it->second);

    const Key key{std::string(port), dir};
    Pending& p = pending_[key];
    for (const std::uint8_t b : bytes) {
        // Checked per byte, since one call may finish a line and begin another; both then carry
        // the same `at`.
        if (p.bytes.empty()) p.start = at;
        p.bytes += static_cast<char>(b);
        if (b == '\n' || p.bytes.size() >= kMaxLine) emit(key, p);
    }
    p.last_wall = wall;
}

void Transcript::flush_idle(WallNanos wall) {
    for (auto& [key, p] : pending_)
        if (!p.bytes.empty() && wall - p.last_wall >= idle_) emit(key, p);
}

std::optional<WallNanos> Transcript::idle_deadline() const {
    std::optional<WallNanos> first;
    for (const auto& [key, p] : pending_)
        if (!p.bytes.empty() && (!first || p.last_wall + idle_ < *first))
            first = p.last_wall + idle_;
    return first;
}

void Transcript::flush_all() {
    for (auto& [key, p] : pending_) emit(key, p);
}

} // namespace sim
