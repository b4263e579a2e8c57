// One controller7k in a world of its own: what every whole-controller fixture
// and the benchmark rig start from. Tests read what a peer sees through the
// machine (serial peers, the USB host, pins, the EEPROM chip, the syslog) and
// talk to its serial ports through SerialTalk.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "c7k_stored_layout.hpp"

#include "serial_talk.hpp"
#include "sim/machines/c7k_machine.hpp"
#include "sim/world.hpp"

namespace qvtest {

// Where the stored records live on the chip, by the layout's own constants.
inline constexpr std::uint32_t kUsageAddress =
    controller7k::kUsagePage * controller7k::kEepromPageSize;
inline constexpr std::uint32_t kUsrAddress =
    controller7k::kUsrFirstPage * controller7k::kEepromPageSize;
inline constexpr std::uint32_t kSysAddress = controller7k::kSysPage * controller7k::kEepromPageSize;

template <class Record>
std::span<const std::uint8_t> bytes_of(const Record& r) {
    return {reinterpret_cast<const std::uint8_t*>(&r), sizeof r};
}

// A stored record as the chip holds it.
template <class Record>
Record chip_record(const sim::Eeprom& chip, std::uint32_t address) {
    Record r{};
    const auto bytes = chip.read(address, sizeof r);
    std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}

class C7kHarness : public SerialTalk<sim::C7kMachine, sim::C7kSerial, 6> {
  public:
    explicit C7kHarness(sim::Nanos settle_time = 100 * sim::kMillisecond)
        : SerialTalk(m, settle_time) {}

    sim::World world;
    sim::C7kMachine m{world};

    controller7k::Controller7k& c() { return m.image(); }
    std::string syslog() { return m.syslog_text(); }
};

} // namespace qvtest
