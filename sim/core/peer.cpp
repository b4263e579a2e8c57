/*
 * Bytes that arrive from the wire either go straight to a forward function or are stored with the
 * clock's current time, and text sent the other way leaves through the peer's lane. Taking text
 * leaves the stored bytes in place and moves the shared taken_ index, so take_text and take_lines
 * consume from the same position.
 */
#include "sim/peer.hpp"

namespace sim {

void Peer::on_byte(std::uint8_t byte) {
    if (forward_) {
        forward_(byte);
        return;
    }
    received_.push_back(Arrival{byte, clock_.now()});
}

Nanos Peer::send(std::string_view bytes) {
    Nanos arrival = clock_.now();
    for (const char c : bytes)
        arrival = out_.send(static_cast<std::uint8_t>(c)) + out_.timing().frame_time();
    return arrival;
}

std::string Peer::text() const {
    std::string s;
    s.reserve(received_.size() - taken_);
    for (std::size_t i = taken_; i < received_.size(); ++i)
        s.push_back(static_cast<char>(received_[i].byte));
    return s;
}

std::string Peer::take_text() {
    std::string s = text();
    taken_ = received_.size();
    return s;
}

std::vector<Peer::Line> Peer::complete_lines(std::size_t* consumed) const {
    std::vector<Line> out;
    std::string current;
    // end moves only past an LF: with taken_ at 0, "ab\r\ncd" gives the line "ab" and end 4, so
    // "cd" stays untaken.
    std::size_t end = taken_;
    for (std::size_t i = taken_; i < received_.size(); ++i) {
        const auto byte = static_cast<char>(received_[i].byte);
        if (byte != '\n') {
            current.push_back(byte);
            continue;
        }
        if (!current.empty() && current.back() == '\r') current.pop_back();
        out.push_back(Line{std::move(current), received_[i].at});
        current.clear();
        end = i + 1;
    }
    if (consumed != nullptr) *consumed = end;
    return out;
}

std::vector<Peer::Line> Peer::lines() const { return complete_lines(nullptr); }

std::vector<Peer::Line> Peer::take_lines() {
    std::size_t end = taken_;
    std::vector<Line> out = complete_lines(&end);
    taken_ = end;
    return out;
}

} // namespace sim
