// A host port that records what the bridges do to it.
#pragma once
#include <string>
#include <vector>

#include "bridges/host_port.hpp"

namespace qvtest {

class FakePort final : public sim::HostPort {
  public:
    explicit FakePort(std::string name = "cdc-a", sim::PortKind kind = sim::PortKind::usb_cdc)
        : name_(std::move(name)), kind_(kind) {}

    std::string_view name() const override { return name_; }
    sim::PortKind kind() const override { return kind_; }
    bool attached() const override { return attached_; }
    void to_device(std::span<const std::uint8_t> bytes) override {
        received.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        waiting += bytes.size();
        calls.push_back("bytes");
    }
    std::size_t to_device_waiting() const override { return waiting; }
    void host_opened() override { calls.push_back("open"); }
    void host_closed() override { calls.push_back("close"); }

    void send(std::string_view text) {
        listener()->from_device({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    void detach() {
        attached_ = false;
        listener()->device_detached();
    }
    void attach() {
        attached_ = true;
        listener()->device_attached();
    }
    int opens() const { return count("open"); }
    int closes() const { return count("close"); }
    // The open/close calls only, in order: "open close open".
    std::string transitions() const {
        std::string s;
        for (const auto& c : calls)
            if (c != "bytes") s += (s.empty() ? "" : " ") + c;
        return s;
    }

    std::string received;
    std::vector<std::string> calls;
    // Bytes the device has not taken yet: what it receives counts until a
    // test says the device has caught up.
    std::size_t waiting = 0;

  private:
    int count(const char* what) const {
        int n = 0;
        for (const auto& c : calls) n += c == what;
        return n;
    }
    std::string name_;
    sim::PortKind kind_;
    bool attached_ = true;
};

} // namespace qvtest
