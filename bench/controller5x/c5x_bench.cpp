// How many virtual seconds an idle controller5x world runs per wall second:
// booted, both USB ports open, the Ticker's 1 ms passes and the SPI task's
// 10 ms grid running, nothing switched on. A second figure with all three
// channels on and regulating. Figures only, printed; never asserted.
#include <benchmark/benchmark.h>

#include <chrono>

#include "sim/machines/c5x_machine.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using sim::kMillisecond;
using sim::kSecond;

void run_world(benchmark::State& state, bool lit) {
    sim::World world;
    sim::C5xMachine m{world};
    if (!m.boot() || !m.run_until([&] { return m.usb().configured(); }, kSecond)) {
        state.SkipWithError("the controller did not boot");
        return;
    }
    m.usb().open(0);
    m.usb().open(1);
    if (lit) m.usb().send(0, "CAN\rCBN\rCCN\r");
    m.run_for(2 * kSecond);
    constexpr sim::Nanos kSpan = 20 * kSecond;
    double wall = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        m.run_for(kSpan);
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        m.usb().clear_received(0);
        m.usb().clear_received(1);
        state.ResumeTiming();
    }
    const double virtual_s =
        static_cast<double>(kSpan) * static_cast<double>(state.iterations()) / 1e9;
    state.counters["virtual_s_per_wall_s"] = virtual_s / wall;
}

void BM_C5xWorldIdle(benchmark::State& state) { run_world(state, false); }
void BM_C5xWorldThreeChannelsOn(benchmark::State& state) { run_world(state, true); }
BENCHMARK(BM_C5xWorldIdle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_C5xWorldThreeChannelsOn)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
