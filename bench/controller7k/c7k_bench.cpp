// What host lines and virtual time cost the controller7k image on the host.
// Lines: `scan` alone for a mix of commands, and one host line from the USB
// receive path to its queued replies. Time: how many virtual seconds the
// controller world runs per wall second, idle and while the positioners home.
// Figures only; README.md names the budgets they are read against.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "c7k_rig.hpp"

namespace {

using namespace c7k_bench;
using Clock = std::chrono::steady_clock;

// Lines per timed batch. Between batches the world runs until the replies are
// gone, so every line meets idle ports and empty rings, as a host's lines do:
// each starts its own transmissions. The two clock reads around a batch (some
// tens of nanoseconds) are in its time.
constexpr int kBatch = 1;
// Fixed, because the draining between lines, not the lines, takes the wall
// time: some milliseconds of virtual time per line.
constexpr int kLineIterations = 20000;

// One rig per benchmark, so a command that changes settings (PREF:CSS turns
// the CX replies of CDC A into CSS ones) cannot change what another one does.
Rig& rig_for(const std::string& key) {
    static std::map<std::string, std::unique_ptr<Rig>> rigs;
    auto& r = rigs[key];
    if (!r) r = std::make_unique<Rig>();
    return *r;
}

void report_lines(benchmark::State& state, double lines) {
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
    state.counters["per_line"] =
        benchmark::Counter(lines, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Levels back where the command under test moves them from.
constexpr const char* kSetup = "CAI50CBI50CCI50CDI50\r";

template <class Line>
void run_batches(benchmark::State& state, Rig& rig, Line&& line) {
    Controller7k& c = rig.image();
    char buffer[128];
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) line(c);
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        scan_line(c, kSetup, std::strlen(kSetup), buffer);
        rig.drain();
    }
    report_lines(state, static_cast<double>(state.iterations()) * kBatch);
}

void BM_Scan(benchmark::State& state, const Command& cmd) {
    Rig& rig = rig_for(std::string("scan ") + cmd.name);
    if (!rig.ok()) {
        state.SkipWithError("the controller did not boot and home");
        return;
    }
    const std::size_t n = std::strlen(cmd.line);
    char buffer[128];
    run_batches(state, rig, [&](Controller7k& c) { scan_line(c, cmd.line, n, buffer); });
}

void BM_LinePath(benchmark::State& state, const char* bytes) {
    Rig& rig = rig_for(std::string("line ") + bytes);
    if (!rig.ok()) {
        state.SkipWithError("the controller did not boot and home");
        return;
    }
    const std::size_t n = std::strlen(bytes);
    run_batches(state, rig, [&](Controller7k& c) { receive_and_serve(c, bytes, n); });
}

// ------------------------------------------------------------ virtual time

void report_speed(benchmark::State& state, Nanos virtual_ns, double wall_s) {
    const double v = static_cast<double>(virtual_ns) / 1e9;
    state.counters["virtual_s"] = v / static_cast<double>(state.iterations());
    state.counters["x_real"] = wall_s > 0 ? v / wall_s : 0;
}

// The controller after boot and homing, with the host on CDC A and nothing to do.
void BM_WorldIdle(benchmark::State& state) {
    Rig& rig = rig_for("idle");
    if (!rig.ok()) {
        state.SkipWithError("the controller did not boot and home");
        return;
    }
    constexpr Nanos kSpan = 60 * kSecond;
    double wall = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        rig.m.run_for(kSpan);
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        rig.drain();
        state.ResumeTiming();
    }
    report_speed(state, kSpan * static_cast<Nanos>(state.iterations()), wall);
}
BENCHMARK(BM_WorldIdle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// From power-on until every positioner has homed and stands at its LED.
void BM_WorldHoming(benchmark::State& state) {
    Nanos virtual_total = 0;
    double wall = 0;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        sim::World world;
        auto m = std::make_unique<C7kMachine>(world);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        const Nanos start = m->now();
        ok = m->boot() && ok;
        ok = m->run_until([&] { return all_positioners_at_rest(m->image()); }, 60 * kSecond) && ok;
        virtual_total += m->now() - start;
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    if (!ok) state.SkipWithError("homing did not finish within 60 virtual s");
    report_speed(state, virtual_total, wall);
}
BENCHMARK(BM_WorldHoming)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The four positioners driven to and fro across most of their travel by host
// lines on V24: a new target for each every 2.5 s, which a move of 2500
// steps reaches in about two, so the clock steps most of the time.
void BM_WorldMoving(benchmark::State& state) {
    Rig& rig = rig_for("moving");
    if (!rig.ok()) {
        state.SkipWithError("the controller did not boot and home");
        return;
    }
    constexpr const char* kLegs[] = {"XPOS:A:300\r\nXPOS:B:2800\r\nXPOS:C:300\r\nXPOS:D:2800\r\n",
                                     "XPOS:A:2800\r\nXPOS:B:300\r\nXPOS:C:2800\r\nXPOS:D:300\r\n"};
    constexpr Nanos kLeg = 2500 * kMillisecond;
    constexpr int kLegsPerRun = 16;
    double wall = 0;
    bool arrived = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int leg = 0; leg < kLegsPerRun; ++leg) {
            rig.m.peer(C7kSerial::v24).send(kLegs[leg % 2]);
            rig.m.run_for(kLeg);
            arrived = arrived && rig.image().motors.Motor[0].pos == (leg % 2 ? 2800 : 300);
        }
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        rig.drain();
        state.ResumeTiming();
    }
    if (!arrived) state.SkipWithError("a positioner did not reach its target within its leg");
    report_speed(state, kLeg * kLegsPerRun * static_cast<Nanos>(state.iterations()), wall);
}
BENCHMARK(BM_WorldMoving)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

const int kRegistered = [] {
    for (const Command& cmd : kMix)
        benchmark::RegisterBenchmark((std::string("BM_Scan/") + cmd.name).c_str(), BM_Scan, cmd)
            ->UseManualTime()
            ->Iterations(kLineIterations);
    for (const char* bytes : {"CAN\r", "CAN\r\n"}) {
        std::string label = bytes;
        for (std::string::size_type p; (p = label.find('\r')) != std::string::npos;)
            label.replace(p, 1, "<CR>");
        for (std::string::size_type p; (p = label.find('\n')) != std::string::npos;)
            label.replace(p, 1, "<LF>");
        benchmark::RegisterBenchmark(("BM_LinePath/" + label).c_str(), BM_LinePath, bytes)
            ->UseManualTime()
            ->Iterations(kLineIterations);
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
