// The whole instrument (QV_FUZZ_MODEL, as on qvsim's command line) under
// whatever a host and a person may do: random bytes and command lines of the
// grammar's keywords on every host port, key presses on the pod, power
// cycles. The input is a program of steps (see Step below); each run starts
// from a blank EEPROM, so an input replays exactly. After every batch (the
// steps up to a power cycle, and the end) every MCU must still run with its
// tasks' stack guards whole, and every
// host port must answer "CSS?" within a line time once the controller has
// finished what it was told (a positioner homes for seconds in the Comms
// task, a factory restore drops lines for seconds).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "instrument_rig.hpp"
#include "stack_use.hpp"

namespace {

using sim::kMillisecond;
using sim::kSecond;

// Keywords of both controllers' host grammars and the mode keywords; a
// keyword the model does not know gets its error answer.
constexpr const char* kKeywords[] = {
    "CSS?",     "CSS",       "CSX",      "C",          "CAN",      "CAF",         "CAI",
    "LAMS",     "LAM:",      "PRESET:",  "PRESAV:",    "LOAD:",    "SAVE",        "MODE:",
    "MODE?",    "XLIVE=",    "XLABEL:",  "XAMPS:",     "XLIN:",    "XPOS:",       "XPOS?",
    "XPOSSET:", "XPOSMAX:",  "XPOSCLK:", "XPOSRESET:", "XUSAGE:",  "XUSAGE:SYS=", "XUSE",
    "XMODEL",   "XMODEL=",   "XMADE",    "XVER",       "XDBG",     "XRADC?",      "XFACTORY",
    "XSETLAM:", "XPOD_VER=", "XPOD_FW=", "XPOD_HW=",   "XFW_BAK:", "OFB=YES",     "OFB=NO",
    "PARK",     "FUNC:",     "CURVES",   "TTL",        "HELP",     "DIAG",        "MONITOR",
    "NORMAL",   "QUIT",      "XMODE",    "SHOW:",      "HIDE:",    "T?",          "RESET",
};
constexpr char kLetters[] = "ABCDEFGHSTZ";
constexpr const char* kSuffixes[] = {"",  "N",  "F",  "I",   "?",  "=",  ":",
                                     "S", "SN", "SF", "YES", "NO", "=1", ","};

// Reads the fuzzer's bytes as small numbers; past the end every read is 0.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    unsigned byte() { return at < size ? data[at++] : 0u; }
    unsigned below(unsigned n) { return byte() % n; }
};

std::string command_line(Reader& in) {
    std::string line = kKeywords[in.below(std::size(kKeywords))];
    if (in.below(2)) line += kLetters[in.below(sizeof kLetters - 1)];
    line += kSuffixes[in.below(std::size(kSuffixes))];
    if (in.below(2)) line += std::to_string(static_cast<int>(in.byte()) * 4 - 200);
    line += in.below(4) == 0 ? "\n" : "\r";
    return line;
}

[[noreturn]] void finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "instrument fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

struct Session {
    sim::ScratchDir dir{"qv-fuzz-instrument"};

    void check_batch(sim::InstrumentRig& rig) {
        // A restart the controller orders itself takes its USB ports away for a moment.
        rig.wait_serving(2 * kSecond);
        std::string stopped = rig.stopped_mcu();
        // The three-channel controller hands itself to the system bootloader
        // on request and stays there until a power cycle, as it should.
        if (stopped.find("system bootloader") != std::string::npos) {
            rig.request(R"({"cmd":"power_cycle"})");
            if (!rig.wait_serving(10 * kSecond)) finding("no service after power cycle", "");
            stopped = rig.stopped_mcu();
        }
        if (!stopped.empty()) finding("MCU stopped", stopped);
        for (const sim::StackUse& t : sim::stack_use(rig.instrument()))
            if (!t.guards_intact || t.used_words >= t.size_words)
                finding("stack guard hit", t.mcu + " " + t.task);
        // A command may hold the Comms task for a while by design (a
        // positioner's homing runs in it, a factory restore drops lines for
        // seconds): it must come back, then every port answers within a
        // line time.
        if (auto silent = rig.silent_port(kSecond, 20 * kSecond))
            finding("Comms never back", *silent);
        if (auto silent = rig.silent_port(300 * kMillisecond)) finding("no CSS answer", *silent);
    }

    void run(const std::uint8_t* data, std::size_t size) {
        dir.clear();
        sim::InstrumentRig rig(dir.path(), QV_FUZZ_MODEL);
        if (!rig.wait_serving(10 * kSecond)) finding("does not start", "");
        Reader in{data, size};
        for (int steps = 0; !in.done() && steps < 64; ++steps) {
            // Step: the low three bits choose what happens.
            switch (in.below(8)) {
            case 0:
            case 1: { // raw bytes on a port
                const std::size_t port = in.below(static_cast<unsigned>(rig.port_count()));
                const unsigned n = 1 + in.below(48);
                std::string bytes;
                for (unsigned i = 0; i < n && !in.done(); ++i)
                    bytes += static_cast<char>(in.byte());
                rig.send(port, bytes);
                break;
            }
            case 2:
            case 3: { // a command line of the grammar's words
                const std::string line = command_line(in);
                rig.send(in.below(static_cast<unsigned>(rig.port_count())), line);
                break;
            }
            case 4: { // a key on the pod, tapped or held
                const unsigned key = in.below(48);
                const unsigned ms = 20 + 40 * in.below(40);
                rig.request("{\"cmd\":\"key\",\"key\":" + std::to_string(key) +
                            ",\"action\":\"tap\",\"ms\":" + std::to_string(ms) + "}");
                break;
            }
            case 5: // time passes
                rig.run_for((1 + in.byte()) * 10 * kMillisecond);
                break;
            case 6: // power cycle: ends a batch
                rig.run_for(in.byte() * kMillisecond);
                check_batch(rig);
                rig.request(R"({"cmd":"power_cycle"})");
                if (!rig.wait_serving(10 * kSecond)) finding("no service after power cycle", "");
                break;
            default: rig.run_for(in.below(20) * kMillisecond); break;
            }
        }
        rig.run_for(200 * kMillisecond);
        check_batch(rig);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Session session;
    session.run(data, size);
    return 0;
}
