// A long day of use of the whole qV-7160 in virtual time, as qvsim runs it
// (the same instrument, control requests and stored file), driven from this
// program: a status poll every 100 ms on CDC A, level changes and switching
// on the V24 line, presets and key presses, and a power cycle every hour
// (switched off once the controller has stored what it keeps, as a person
// switches off an instrument at rest).
//
// It checks, and prints per hour and at the end:
//   - every poll is answered and every MCU runs;
//   - no task's stack guard is ever hit, and each task's deepest use of its
//     stack (from the 0xCD fill) stays below its size, with the margin;
//   - the process's resident memory and open descriptors stay flat;
//   - the LED usage counters add up to the time the polls saw LEDs on.
//
//   soak [HOURS]    virtual hours, default 24 (fractions allowed)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "instrument_rig.hpp"
#include "stack_use.hpp"

namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Nanos;

constexpr Nanos kMinute = 60 * kSecond;
constexpr Nanos kHour = 60 * kMinute;
constexpr std::size_t kCdcA = 0, kV24 = 2;
constexpr char kLetters[] = "ABCD";
// The Ticker's "1 s" beat comes every 500 passes of about 1 ms each, so the
// usage counters count about two beats a second of light.
constexpr double kBeatsPerSecond = 2.0;

long resident_kib() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

int open_descriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n - 1; // the directory being read
}

// Which channels a CSS line shows on: groups of letter, S or -, N or F, level.
std::array<bool, 4> channels_on(const std::string& css) {
    std::array<bool, 4> on{};
    for (std::size_t at = 3; at + 5 < css.size() + 1; at += 6) {
        const char letter = css[at];
        if (letter >= 'A' && letter <= 'D') on[letter - 'A'] = css[at + 2] == 'N';
    }
    return on;
}

long usage_sum(sim::InstrumentRig& rig) {
    rig.take_text(kV24);
    rig.send(kV24, "USAGES\r");
    rig.run_for(300 * kMillisecond);
    std::istringstream lines(rig.take_text(kV24));
    long sum = 0;
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("USAGE:", 0) == 0 && line.rfind("USAGE:SYS", 0) != 0)
            sum += std::atol(line.c_str() + line.find('=') + 1);
    return sum;
}

struct Soak {
    sim::ScratchDir dir{"qv-soak"};
    std::mt19937 random{20270104};
    std::array<Nanos, 4> on_time{};
    std::array<bool, 4> on{};
    long unanswered = 0, polls = 0, on_periods = 0;
    std::map<std::string, sim::StackUse> deepest;
    bool guard_hit = false;

    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random); }

    // One 100 ms step: poll, maybe act, and account the LEDs' on time.
    void step(sim::InstrumentRig& rig, Nanos t) {
        const std::string heard = rig.take_text(kCdcA);
        std::size_t at = heard.rfind("CSS");
        if (polls > 0 && at == std::string::npos) ++unanswered;
        if (at != std::string::npos) {
            const std::array<bool, 4> now =
                channels_on(heard.substr(at, heard.find('\r', at) - at));
            for (int c = 0; c < 4; ++c) {
                if (now[c] && !on[c]) ++on_periods;
                on[c] = now[c];
            }
        }
        for (int c = 0; c < 4; ++c)
            if (on[c]) on_time[c] += 100 * kMillisecond;
        rig.send(kCdcA, "CSS?\r");
        ++polls;
        if (t % (7 * kSecond) == 0) {
            const char letter = kLetters[pick(4)];
            std::string line = std::string("C") + letter;
            switch (pick(4)) {
            case 0: line += "N"; break;
            case 1: line += "F"; break;
            default: line += "I" + std::to_string(1 + pick(100)); break;
            }
            rig.send(kV24, line + "\r");
        }
        if (t % (3 * kMinute) == 0) rig.send(kV24, "PRESET:" + std::to_string(1 + pick(8)) + "\r");
        if (t % (47 * kSecond) == 0) {
            // Keys by number; the tap runs its own 100 ms of virtual time.
            rig.request("{\"cmd\":\"key\",\"key\":" + std::to_string(pick(42)) + "}");
            return;
        }
        rig.run_for(100 * kMillisecond);
    }

    void look_at_stacks(sim::InstrumentRig& rig) {
        for (const sim::StackUse& s : sim::stack_use(rig.instrument())) {
            guard_hit = guard_hit || !s.guards_intact;
            sim::StackUse& d = deepest[s.mcu + " " + s.task];
            if (s.used_words >= d.used_words) d = s;
        }
    }

    int run(double hours) {
        sim::InstrumentRig rig(dir.path(), "qV-7160");
        if (!rig.wait_serving(10 * kSecond)) return fail("the instrument does not start");
        const Nanos total = static_cast<Nanos>(hours * static_cast<double>(kHour));
        long rss_start = 0, fds_start = 0, rss_max = 0;
        std::printf("%6s %10s %8s %6s %10s %8s\n", "hour", "polls", "missed", "fds", "rss_kib",
                    "usage");
        Nanos t = 0;
        for (int hour = 0; t < total; ++hour) {
            const Nanos hour_end = std::min(total, t + kHour);
            for (; t < hour_end; t += 100 * kMillisecond) {
                step(rig, t);
                if (t % kMinute == 0) look_at_stacks(rig);
                if (t % kMinute == 0 && !rig.stopped_mcu().empty())
                    return fail(("MCU stopped: " + rig.stopped_mcu()).c_str());
            }
            // At rest before the power goes: every LED off, stored data written.
            for (const char* l : {"CAF\r", "CBF\r", "CCF\r", "CDF\r"}) rig.send(kV24, l);
            rig.run_for(2 * kSecond);
            step(rig, t);
            rig.instrument().world().run_until([&] { return !rig.instrument().writes_pending(); },
                                               rig.now() + 10 * kMinute);
            look_at_stacks(rig);
            const long usage = usage_sum(rig);
            rig.request(R"({"cmd":"power_cycle"})");
            if (!rig.wait_serving(10 * kSecond))
                return fail("the instrument does not start after a power cycle");
            on = {};
            const long rss = resident_kib();
            const int fds = open_descriptors();
            if (hour == 0) rss_start = rss, fds_start = fds;
            rss_max = std::max(rss_max, rss);
            std::printf("%6d %10ld %8ld %6d %10ld %8ld\n", hour + 1, polls, unanswered, fds, rss,
                        usage);
            std::fflush(stdout);
        }
        const long usage = usage_sum(rig);
        Nanos seen = 0;
        for (Nanos n : on_time) seen += n;
        const double seen_s = static_cast<double>(seen) / static_cast<double>(kSecond);
        std::printf("\nstacks: deepest use of each task over the run (host words)\n");
        for (const auto& [name, s] : deepest)
            std::printf("  %-34s %7u of %7u used, margin %7u (%4.1f%%)\n", name.c_str(),
                        s.used_words, s.size_words, s.size_words - s.used_words,
                        100.0 * (s.size_words - s.used_words) / s.size_words);
        std::printf("LED usage: counters %ld beats, polls saw LEDs on %.1f s in %ld periods "
                    "(%.1f beats)\n",
                    usage, seen_s, on_periods, kBeatsPerSecond * seen_s);
        std::printf(
            "resources: fds %ld at hour 1, %d at the end; rss %ld KiB at hour 1, peak %ld KiB\n",
            fds_start, open_descriptors(), rss_start, rss_max);
        bool ok = true;
        auto check = [&](bool good, const char* what) {
            if (!good) std::printf("FAIL: %s\n", what);
            ok = ok && good;
        };
        check(unanswered == 0, "a status poll went unanswered");
        check(!guard_hit, "a stack guard was hit");
        for (const auto& [name, s] : deepest) check(s.used_words < s.size_words, "a stack full");
        // The counters count whole beats and the polls see 100 ms steps:
        // each period on may differ by a beat at either end.
        check(std::fabs(static_cast<double>(usage) - kBeatsPerSecond * seen_s) <=
                  2.0 * kBeatsPerSecond * (on_periods + 1),
              "LED usage does not add up to the time on");
        check(open_descriptors() == fds_start, "open descriptors grew");
        // Flat: after the first hour (allocators and sanitizers settle in),
        // no more than 8 MiB of growth.
        check(resident_kib() - rss_start <= 8 * 1024, "resident memory grew");
        std::printf("%s\n", ok ? "soak passed" : "soak FAILED");
        return ok ? 0 : 1;
    }

    static int fail(const char* why) {
        std::printf("FAIL: %s\nsoak FAILED\n", why);
        return 1;
    }
};

} // namespace

int main(int argc, char** argv) {
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
    if (!(hours > 0) || hours > 24 * 365) {
        std::fprintf(stderr, "usage: soak [HOURS]  (virtual hours, default 24)\n");
        return 2;
    }
    return Soak{}.run(hours);
}
