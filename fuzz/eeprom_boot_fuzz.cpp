// A controller (QV_FUZZ_C5X: controller5x, else controller7k) starts on an
// EEPROM holding whatever the input says. It must come up serving, taking
// defaults where a record is invalid: "CSS?" is answered on the V24 line,
// the MCU runs, no byte outside the stored records changes, and what the
// start stores is what the next start keeps (a second start changes
// nothing more); the RAM copies of stored texts end within their fields.
// Then the queries and recalls that read the stored data run on it, and it
// still serves.
//
// controller7k's input is laid over its record pages (usage, user, system)
// and repeated over the rest of the 128 KB; controller5x's is its whole
// 128-byte image, repeated when short.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "sim/world.hpp"

#ifdef QV_FUZZ_C5X
#include <cstring>

#include "controller5x.hpp"
#include "sim/machines/c5x_machine.hpp"
#else
#include "c7k_stored_layout.hpp"
#include "sim/machines/c7k_machine.hpp"
#endif

namespace {

using sim::kMillisecond;
using sim::kSecond;

struct Range {
    std::size_t first;
    std::size_t length;
};

#ifdef QV_FUZZ_C5X
using Machine = sim::C5xMachine;
constexpr auto kV24 = sim::C5xSerial::v24;
constexpr std::size_t kImageBytes = Machine::kStoredBytes;
// The whole chip is the one stored image.
constexpr Range kRecords[] = {{0, kImageBytes}};
std::vector<std::uint8_t> image_from(std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> image(kImageBytes, 0xFF);
    for (std::size_t i = 0; i < image.size() && !in.empty(); ++i) image[i] = in[i % in.size()];
    return image;
}
bool halted(Machine& m) { return m.halt_reason() != nullptr; }
bool left_for_later(const std::vector<std::uint8_t>&, std::size_t) { return false; }
// The channel records' labels, which the reports print as texts, end
// within their fields whatever the stored bytes were.
bool mirrors_terminated(Machine& m) {
    for (const auto& ch : m.image().drive.Channel_data)
        if (std::memchr(ch.label, 0, sizeof ch.label) == nullptr) return false;
    return true;
}
constexpr const char* kReaders[] = {"XREAD\r", "USAGES\r", "LAMBDAS\r", "CURRENTS\r", "V?\r",
                                    "CSX\r",   "CA?\r",    "CAN\r",     "CSS?\r"};
#else
using Machine = sim::C7kMachine;
constexpr auto kV24 = sim::C7kSerial::v24;
constexpr std::size_t kImageBytes = Machine::kStoredBytes;
namespace c7k = controller7k;
constexpr Range kRecords[] = {
    {c7k::page_address(c7k::kUsagePage), sizeof(c7k::UsageData)},
    {c7k::page_address(c7k::kUsrFirstPage), sizeof(c7k::UsrData)},
    {c7k::page_address(c7k::kSysPage), sizeof(c7k::SysData)},
};
// The input's first bytes go to the record pages in the order usage, user, system.
constexpr std::size_t kRecordPages[] = {0, 2, 3, 4, 5, 6, 511};
std::vector<std::uint8_t> image_from(std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> image(kImageBytes, 0xFF);
    if (in.empty()) return image;
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = in[i % in.size()];
    std::size_t from = 0;
    for (std::size_t page : kRecordPages)
        for (std::size_t b = 0; b < c7k::kEepromPageSize && from < in.size(); ++b)
            image[page * c7k::kEepromPageSize + b] = in[from++];
    return image;
}
bool halted(Machine& m) { return m.kernel().halted(); }
// Its stored texts are fixed-size fields the reports print with a bound.
bool mirrors_terminated(Machine&) { return true; }
constexpr const char* kReaders[] = {"XMODEL\r",   "USAGES\r",   "LAMS\r", "CURVES\r", "PRESET:1\r",
                                    "PRESET:5\r", "PRESET:8\r", "CAN\r",  "CSS?\r"};
// When the system page and the usage page fall due on the same pass the
// system page is written and the usage page waits for its next five-minute
// turn, so a start that defaults both leaves the usage record to a later
// start (or the first count).
bool left_for_later(const std::vector<std::uint8_t>& first, std::size_t address) {
    const Range& usage = kRecords[0];
    return first[usage.first] != c7k::kRecordValid && address >= usage.first &&
           address < usage.first + usage.length;
}
#endif

bool in_record(std::size_t address) {
    for (const Range& r : kRecords)
        if (address >= r.first && address < r.first + r.length) return true;
    return false;
}

[[noreturn]] void finding(const char* what, std::size_t detail = 0) {
    std::fprintf(stderr, "eeprom boot fuzz: %s (%zu)\n", what, detail);
    std::abort();
}

// Starts the machine, checks it serves, and lets every write it makes land.
void start_and_serve(sim::World& world, Machine& m) {
    m.power_on();
    if (!m.boot(3 * kSecond)) finding("does not serve");
    world.run_for(20 * kMillisecond);
    m.peer(kV24).take_text();
    m.peer(kV24).send("CSS?\r");
    const bool answered = m.run_until(
        [&] {
            for (const auto& line : m.peer(kV24).lines())
                if (line.text.rfind("CSS", 0) == 0) return true;
            return false;
        },
        300 * kMillisecond);
    if (!answered) finding("CSS? unanswered");
    if (!m.run_until([&] { return !m.writes_pending(); }, 30 * kSecond))
        finding("stored data never settle");
    if (halted(m)) finding("MCU halted");
    if (!mirrors_terminated(m)) finding("a mirror text runs past its field");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kImageBytes) return -1;
    const std::vector<std::uint8_t> image = image_from({data, size});
    sim::World world;
    Machine m(world);
    m.eeprom().set_contents(0, image);

    start_and_serve(world, m);
    const std::vector<std::uint8_t> first(m.eeprom().contents().begin(),
                                          m.eeprom().contents().end());
    for (std::size_t a = 0; a < kImageBytes; ++a)
        if (!in_record(a) && first[a] != image[a]) finding("byte outside a record written", a);

    m.power_off();
    start_and_serve(world, m);
    const auto second = m.eeprom().contents();
    for (std::size_t a = 0; a < kImageBytes; ++a)
        if (second[a] != first[a] && !left_for_later(first, a))
            finding("second start changed the stored data at", a);
    // What reads the stored data: each answer in its time, then service.
    for (const char* line : kReaders) {
        m.peer(kV24).send(line);
        world.run_for(100 * kMillisecond);
    }
    m.run_until([&] { return !m.writes_pending(); }, 30 * kSecond);
    m.power_off();
    start_and_serve(world, m);
    m.power_off();
    return 0;
}
