// Cuts the power of a controller7k at every SPI byte of every EEPROM write a
// scenario makes, restarts it on what the chip kept, and checks what
// survived. Prints one row per scenario and exits non-zero on a loss the
// write scheme does not explain.
//
// Each scenario runs once uncut, which gives the stored data before it
// (`old`) and after it (`new`), and the writes it makes. Then it runs again,
// and at each cut point the run forks: the child cuts the chip's power there
// (the page in progress kept whole, or half written up to the byte reached),
// starts a fresh controller on what the chip holds, and checks:
//   - it boots and answers "CSS?" on the V24 line;
//   - no byte outside the stored records differs from `old`;
//   - every byte of every record is its `old`, `new` or default value.
// A record that is neither all `old`, all `new` nor all defaults is the
// write scheme's own outcome (a record spread over pages written one after
// another, a page left half written, a field reset to its default because
// its check failed): it is counted and shown, not failed.
//
//   power_cut [--stride N] [--jobs N]
// --stride N cuts at every Nth data byte of a write (and at its last);
// the default, 1, cuts at every byte.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "c7k_stored_layout.hpp"
#include "sim/machines/c5x_machine.hpp"
#include "sim/machines/c7k_machine.hpp"
#include "sim/world.hpp"

namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Nanos;
using Image = std::vector<std::uint8_t>;
namespace c7k = controller7k;

struct Record {
    const char* name;
    std::size_t first;
    std::size_t length;
};
constexpr std::size_t kMaxRecords = 8;

// Fields the controller's start repairs to a fixed value of its own when the
// stored one cannot be one it wrote, which a cut between the pages of a
// record brings about.
struct Repair {
    const char* record;
    std::size_t first, last; // offsets in the record
};

// What a record holds after a cut and a restart.
enum class Kept : std::uint8_t { old_data, new_data, defaults, mixed, lost };

struct Scenario {
    const char* name;
    bool from_blank;                 // starts on a blank chip; otherwise on the defaults
    std::vector<const char*> before; // lines that set the stored data up first (uncut)
    std::vector<const char*> lines;  // the scenario's own lines on the V24 line
    Nanos run;                       // virtual time the scenario runs at least
};

// The scenarios both controllers share.
const Scenario kFirstStart{"first start on a blank EEPROM", true, {}, {}, 3 * kSecond};
const Scenario kSaveAfterChanges{
    "SAVE after changes", false, {}, {"CAI50\r", "CBI35\r", "VBL30\r", "SAVE\r"}, 4 * kSecond};

// controller7k: three records in its 128 KB chip of 256-byte pages.
struct C7kUnit {
    using Machine = sim::C7kMachine;
    static constexpr const char* kName = "controller7k";
    static constexpr auto kV24 = sim::C7kSerial::v24;
    static constexpr Record kRecords[] = {
        {"usage", c7k::page_address(c7k::kUsagePage), sizeof(c7k::UsageData)},
        {"user", c7k::page_address(c7k::kUsrFirstPage), sizeof(c7k::UsrData)},
        {"system", c7k::page_address(c7k::kSysPage), sizeof(c7k::SysData)},
    };
    // The report-form ports and the options word.
    static constexpr std::array<Repair, 1> kRepairs{{
        {"user", offsetof(c7k::UsrData, cx_ports), offsetof(c7k::UsrData, options) + 3},
    }};
    static bool serving(Machine& m) { return m.image().kit.settings_in_use(); }
    static bool halted(Machine& m) { return m.kernel().halted(); }
    // Every record at its coded defaults.
    static Image coded_defaults() {
        Image image(Machine::kStoredBytes, 0xFF);
        auto lay = [&](std::size_t at, const auto& record) {
            const auto bytes = c7k::record_bytes(record);
            std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        };
        lay(kRecords[0].first, c7k::default_Usage_Data());
        lay(kRecords[1].first, c7k::default_Usr_Data());
        lay(kRecords[2].first, c7k::default_Sys_Data());
        return image;
    }
    static std::vector<Scenario> scenarios() {
        return {
            kFirstStart,
            kSaveAfterChanges,
            {"a label change", false, {}, {"XLABEL:A0=UV1\r"}, 4 * kSecond},
            {"a factory restore",
             false,
             {"CAI50\r", "XLABEL:B1=GRN\r", "SAVE\r"},
             {"XFACTORY\r"},
             4 * kSecond},
            {"usage counting over the 5-minute write", false, {}, {"CAN\r"}, 320 * kSecond},
        };
    }
};

// controller5x: one 128-byte image in eight blocks of 16, each block a
// record of its own.
struct C5xUnit {
    using Machine = sim::C5xMachine;
    static constexpr const char* kName = "controller5x";
    static constexpr auto kV24 = sim::C5xSerial::v24;
    static constexpr Record kRecords[] = {
        {"display", 0, 16},       {"usage", 16, 16},        {"options", 32, 16},
        {"user version", 48, 16}, {"channels A B", 64, 16}, {"channel C", 80, 16},
        {"serial", 96, 16},       {"made", 112, 16},
    };
    static constexpr std::array<Repair, 0> kRepairs{};
    static bool serving(Machine& m) { return m.serving(); }
    static bool halted(Machine& m) { return m.halt_reason() != nullptr; }
    // The start's own defaults are the only ones: the first start's image.
    static Image coded_defaults() { return {}; }
    static std::vector<Scenario> scenarios() {
        return {
            kFirstStart,
            kSaveAfterChanges,
            {"a label change", false, {}, {"XSETLAM:A=30:405\r"}, 4 * kSecond},
            {"a factory restore",
             false,
             {"CAI50\r", "VBL77\r", "SAVE\r"},
             {"XVIRGIN\r"},
             4 * kSecond},
            {"usage counting over its 10-second write", false, {}, {"CAN\r"}, 25 * kSecond},
        };
    }
};

// A cut made in the child: the runner's waits stop at it.
struct CutMade {};

struct Cut {
    int write;    // index among the scenario's writes
    int latched;  // data bytes clocked in before the cut
    bool partial; // the page in progress half written
};

// The result a child leaves in shared memory.
struct Outcome {
    bool done = false;
    bool served = false;
    bool outside_kept = true;
    std::array<Kept, kMaxRecords> kept{};
};

struct Write {
    std::uint16_t page;
    std::size_t bytes;
};

template <class Machine>
Image contents(Machine& m) {
    return Image(m.eeprom().contents().begin(), m.eeprom().contents().end());
}

// The images a record may be taken from after a cut in one write: before
// the scenario, after it, before and after the write cut, and the defaults.
struct Candidates {
    const Image* coded_defaults;
    const Image* whole_old;
    const Image* whole_new;
    const Image* defaults;
    const Image* write_old;
    const Image* write_new;
};

template <class Unit>
bool scheme_repair(const Record& r, std::size_t offset) {
    for (const Repair& x : Unit::kRepairs)
        if (std::strcmp(x.record, r.name) == 0 && offset >= x.first && offset <= x.last)
            return true;
    return false;
}

template <class Unit>
Kept classify(const Record& r, const Image& after, const Candidates& c) {
    auto same = [&](const Image& x) {
        return std::equal(after.begin() + static_cast<std::ptrdiff_t>(r.first),
                          after.begin() + static_cast<std::ptrdiff_t>(r.first + r.length),
                          x.begin() + static_cast<std::ptrdiff_t>(r.first));
    };
    if (same(*c.whole_old)) return Kept::old_data;
    if (same(*c.whole_new)) return Kept::new_data;
    if (same(*c.defaults) || same(*c.coded_defaults)) return Kept::defaults;
    for (std::size_t a = r.first; a < r.first + r.length; ++a) {
        const std::uint8_t b = after[a];
        if (b != (*c.whole_old)[a] && b != (*c.whole_new)[a] && b != (*c.defaults)[a] &&
            b != (*c.coded_defaults)[a] && b != (*c.write_old)[a] && b != (*c.write_new)[a] &&
            !scheme_repair<Unit>(r, a - r.first)) {
            if (std::getenv("POWER_CUT_DETAIL") != nullptr)
                std::fprintf(stderr, "%s+%zu: %02x (old %02x new %02x defaults %02x)\n", r.name,
                             a - r.first, b, (*c.whole_old)[a], (*c.whole_new)[a],
                             (*c.defaults)[a]);
            return Kept::lost;
        }
    }
    return Kept::mixed;
}

template <class Unit>
bool in_record(std::size_t a) {
    for (const Record& r : Unit::kRecords)
        if (a >= r.first && a < r.first + r.length) return true;
    return false;
}

template <class Unit>
class Runner {
    using Machine = typename Unit::Machine;
    static constexpr std::size_t kRecordCount = std::size(Unit::kRecords);
    static_assert(kRecordCount <= kMaxRecords);

  public:
    Runner(int stride, int jobs) : stride_(stride), jobs_(jobs) {}

    Image defaults_image() {
        sim::World world;
        Machine m(world);
        start(m, 3 * kSecond, {});
        return contents(m);
    }

    // Runs a scenario uncut (to learn `old`, `new` and its writes), then cut
    // at every cut point. Returns false on a loss the scheme does not explain.
    bool run(const Scenario& s, const Image& defaults) {
        Image old_image = s.from_blank ? Image(Machine::kStoredBytes, 0xFF) : defaults;
        if (!s.before.empty()) old_image = play({"", false, {}, s.before, 3 * kSecond}, old_image);
        std::vector<Write> writes;
        std::vector<Image> before_write; // the chip before each write, then after the last
        sim::Eeprom* uncut_chip = nullptr;
        auto snapshot = [&](std::uint16_t, std::size_t latched) {
            if (latched == 1) before_write.push_back(contents_of(*uncut_chip));
        };
        const Image new_image = play(s, old_image, snapshot, &writes, &uncut_chip);
        before_write.push_back(new_image);

        std::vector<Cut> cuts;
        for (int w = 0; w < static_cast<int>(writes.size()); ++w) {
            const int n = static_cast<int>(writes[static_cast<std::size_t>(w)].bytes);
            cuts.push_back({w, 1, false});
            for (int k = 1; k <= n; ++k)
                if ((k - 1) % stride_ == 0 || k == n) cuts.push_back({w, k, true});
        }
        const std::size_t bytes = sizeof(Outcome) * cuts.size();
        void* shared =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) std::abort();
        auto* outcomes = static_cast<Outcome*>(shared);
        for (std::size_t i = 0; i < cuts.size(); ++i) new (&outcomes[i]) Outcome{};

        std::size_t next = 0;
        int live = 0, write = -1;
        sim::Eeprom* chip = nullptr;
        auto at_byte = [&](std::uint16_t, std::size_t latched) {
            if (latched == 1) ++write;
            while (next < cuts.size() && cuts[next].write == write &&
                   cuts[next].latched == static_cast<int>(latched)) {
                if (live >= jobs_) {
                    ::wait(nullptr);
                    --live;
                }
                const pid_t pid = ::fork();
                if (pid == 0) {
                    // The child: the chip loses power at this byte. The
                    // firmware runs on to its next wait in the dark; only
                    // the chip's cells count from here on.
                    chip->cut_power(cuts[next].partial);
                    kept_ = contents_of(*chip);
                    child_outcome_ = &outcomes[next];
                    child_cut_ = next;
                    cut_made_ = true;
                    return;
                }
                if (pid > 0) ++live;
                ++next;
            }
        };
        try {
            play(s, old_image, at_byte, nullptr, &chip);
        } catch (const CutMade&) {
            const auto w = static_cast<std::size_t>(cuts[child_cut_].write);
            Image coded = Unit::coded_defaults();
            if (coded.empty()) coded = defaults;
            *child_outcome_ =
                restart_on(kept_, Candidates{&coded, &old_image, &new_image, &defaults,
                                             &before_write[w], &before_write[w + 1]});
            std::_Exit(0);
        }
        while (live > 0) {
            ::wait(nullptr);
            --live;
        }
        const bool ok = report(s, cuts, writes, outcomes);
        ::munmap(shared, bytes);
        return ok;
    }

  private:
    static Image contents_of(const sim::Eeprom& e) {
        return Image(e.contents().begin(), e.contents().end());
    }

    // Waits in virtual time; in a child that has cut the power, stops there.
    bool wait(Machine& m, const std::function<bool()>& done, Nanos limit) {
        const bool ok = m.run_until([&] { return cut_made_ || done(); }, limit);
        if (cut_made_) throw CutMade{};
        return ok;
    }

    // Powers on, waits until the controller serves lines, sends `lines` on
    // the V24 line, and runs at least `run` and until every write has landed.
    void start(Machine& m, Nanos run, const std::vector<const char*>& lines,
               const std::function<void()>& serving = {}) {
        m.power_on();
        if (!wait(
                m, [&] { return Unit::serving(m); }, 3 * kSecond)) {
            std::fprintf(stderr, "power cut: the uncut run does not start\n");
            std::exit(2);
        }
        if (serving) serving();
        const Nanos end = m.now() + run;
        for (const char* line : lines) {
            const Nanos sent = m.peer(Unit::kV24).send(line);
            wait(
                m, [] { return false; }, sent - m.now() + 100 * kMillisecond);
        }
        wait(
            m, [&] { return m.now() >= end && !m.writes_pending(); }, run + 400 * kSecond);
    }

    // One run of the scenario from `from`; `watch` sees every data byte of
    // every write the scenario makes (from power-on on a blank chip, else
    // once the controller serves lines).
    Image play(const Scenario& s, const Image& from, sim::Eeprom::WriteByteWatch watch = nullptr,
               std::vector<Write>* writes = nullptr, sim::Eeprom** chip = nullptr) {
        sim::World world;
        Machine m(world);
        m.eeprom().set_contents(0, from);
        if (chip != nullptr) *chip = &m.eeprom();
        std::size_t logged = 0;
        auto watch_now = [&] {
            logged = m.eeprom().write_log().size();
            m.eeprom().watch_write_bytes(watch);
        };
        if (s.from_blank) watch_now();
        start(m, s.run, s.lines, s.from_blank ? std::function<void()>{} : watch_now);
        if (writes != nullptr)
            for (std::size_t i = logged; i < m.eeprom().write_log().size(); ++i)
                writes->push_back(
                    {m.eeprom().write_log()[i].page, m.eeprom().write_log()[i].bytes_sent});
        m.eeprom().watch_write_bytes(nullptr);
        return contents(m);
    }

    // A fresh controller on what the chip kept: does it serve, and what do
    // its records hold once its start has written what it writes?
    static Outcome restart_on(const Image& kept, const Candidates& candidates) {
        Outcome out;
        sim::World world;
        Machine m(world);
        m.eeprom().set_contents(0, kept);
        auto& v24 = m.peer(Unit::kV24);
        if (m.boot(3 * kSecond)) {
            m.run_for(20 * kMillisecond);
            v24.take_text();
            v24.send("CSS?\r");
            out.served = m.run_until(
                [&] {
                    for (const auto& line : v24.lines())
                        if (line.text.rfind("CSS", 0) == 0) return true;
                    return false;
                },
                300 * kMillisecond);
            m.run_until([&] { return !m.writes_pending(); }, 3 * kSecond);
            out.served = out.served && !Unit::halted(m);
        }
        const Image after = contents(m);
        for (std::size_t a = 0; a < after.size(); ++a)
            if (!in_record<Unit>(a) && after[a] != (*candidates.whole_old)[a])
                out.outside_kept = false;
        for (std::size_t r = 0; r < kRecordCount; ++r)
            out.kept[r] = classify<Unit>(Unit::kRecords[r], after, candidates);
        out.done = true;
        return out;
    }

    bool report(const Scenario& s, const std::vector<Cut>& cuts, const std::vector<Write>& writes,
                const Outcome* outcomes) {
        int whole = 0, mixed = 0, failed = 0;
        std::map<std::string, std::pair<int, std::string>> notes; // what -> (count, first cut)
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            const Outcome& o = outcomes[i];
            const Cut& c = cuts[i];
            char where[96];
            std::snprintf(where, sizeof where, "write %d (page %u), byte %d, %s", c.write + 1,
                          writes[static_cast<std::size_t>(c.write)].page, c.latched,
                          c.partial ? "page half written" : "old page kept");
            std::vector<std::string> what;
            bool bad = false, is_mixed = false;
            if (!o.done)
                what.push_back("restart crashed"), bad = true;
            else {
                if (!o.served) what.push_back("no service"), bad = true;
                if (!o.outside_kept) what.push_back("bytes outside the records"), bad = true;
                for (std::size_t r = 0; r < kRecordCount; ++r) {
                    if (o.kept[r] == Kept::lost)
                        what.push_back(std::string(Unit::kRecords[r].name) + " record lost"),
                            bad = true;
                    if (o.kept[r] == Kept::mixed) {
                        what.push_back(std::string(Unit::kRecords[r].name) + " record mixed");
                        is_mixed = true;
                    }
                }
            }
            for (const std::string& w : what) {
                const bool own = w.find("mixed") != std::string::npos;
                auto& n = notes[(own ? "the scheme's own: " : "LOSS: ") + w];
                if (n.first++ == 0) n.second = where;
            }
            if (bad)
                ++failed;
            else if (is_mixed)
                ++mixed;
            else
                ++whole;
        }
        std::printf("%-40s %6zu %6zu %8d %8d %6d\n", s.name, writes.size(), cuts.size(), whole,
                    mixed, failed);
        for (const auto& [what, n] : notes)
            std::printf("    %s: %d cut point%s, first at %s\n", what.c_str(), n.first,
                        n.first == 1 ? "" : "s", n.second.c_str());
        return failed == 0;
    }

    int stride_;
    int jobs_;
    bool cut_made_ = false;
    Image kept_;
    Outcome* child_outcome_ = nullptr;
    std::size_t child_cut_ = 0;
};

template <class Unit>
bool table(int stride, int jobs) {
    const std::string every = stride == 1 ? "every" : "every " + std::to_string(stride) + "th";
    std::printf("\n%s, a cut at %s data byte of every EEPROM write\n", Unit::kName, every.c_str());
    std::printf("%-40s %6s %6s %8s %8s %6s\n", "scenario", "writes", "cuts", "whole", "mixed",
                "lost");
    Runner<Unit> runner(stride, jobs);
    const Image defaults = runner.defaults_image();
    bool ok = true;
    for (const Scenario& s : Unit::scenarios()) {
        ok = runner.run(s, defaults) && ok;
        std::fflush(stdout);
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    int stride = 1, jobs = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (value < 1 || (opt != "--stride" && opt != "--jobs")) {
            std::fprintf(stderr, "usage: power_cut [--stride N] [--jobs N]\n");
            return 2;
        }
        (opt == "--stride" ? stride : jobs) = value;
    }
    bool ok = table<C7kUnit>(stride, jobs);
    ok = table<C5xUnit>(stride, jobs) && ok;
    std::printf("whole: every record old, new or its defaults; mixed: a record partly old and "
                "partly new or reset, as the write scheme allows; lost: anything else\n");
    return ok ? 0 : 1;
}
