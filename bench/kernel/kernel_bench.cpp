// What a task switch costs on the host, and how fast virtual time runs.
// The raw fiber switch and a thread hand-off are the two ways tasks could be
// put on real stacks; the kernel's own switch is the one built; the idle
// world is what a simulated instrument spends most of its time doing.
#include <benchmark/benchmark.h>

#include <boost/context/detail/fcontext.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "board/ctl.hpp"
#include "sim/world.hpp"
#include "velk/pause.hpp"

namespace {

namespace bctx = boost::context::detail;
using board::CTL_EVENT_SET_t;
using board::CTL_TASK_t;
using board::HostCtl;

// Counters that read as a time per switch next to the per-iteration time.
void report_switches(benchmark::State& state, double switches) {
    state.SetItemsProcessed(static_cast<std::int64_t>(switches));
    state.counters["per_switch"] =
        benchmark::Counter(switches, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------- raw fibers

void pong(bctx::transfer_t from) {
    for (;;) from = bctx::jump_fcontext(from.fctx, nullptr);
}

void BM_FiberSwitch(benchmark::State& state) {
    std::vector<unsigned char> stack(64 * 1024);
    bctx::fcontext_t fiber = bctx::make_fcontext(stack.data() + stack.size(), stack.size(), &pong);
    for (auto _ : state) {
        // There and back: two switches.
        fiber = bctx::jump_fcontext(fiber, nullptr).fctx;
    }
    report_switches(state, 2.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FiberSwitch);

// ---------------------------------------------------------------- threads

void BM_ThreadHandoffSemaphore(benchmark::State& state) {
    std::binary_semaphore to_worker{0}, to_main{0};
    bool stop = false;
    std::thread worker([&] {
        for (;;) {
            to_worker.acquire();
            if (stop) return;
            to_main.release();
        }
    });
    for (auto _ : state) {
        to_worker.release();
        to_main.acquire();
    }
    stop = true;
    to_worker.release();
    worker.join();
    report_switches(state, 2.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ThreadHandoffSemaphore)->UseRealTime();

void BM_ThreadHandoffCondVar(benchmark::State& state) {
    std::mutex m;
    std::condition_variable cv;
    int baton = 0; // 0: main holds it, 1: the worker does, 2: stop
    std::thread worker([&] {
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [&] { return baton != 0; });
            if (baton == 2) return;
            baton = 0;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(m);
        baton = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return baton == 0; });
    }
    {
        std::lock_guard lock(m);
        baton = 2;
    }
    cv.notify_all();
    worker.join();
    report_switches(state, 2.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ThreadHandoffCondVar)->UseRealTime();

// ---------------------------------------------------------------- the kernel

// Closure tasks on stacks of their own; the benchmark owns records and stacks.
struct Tasks {
    struct Job {
        std::function<void()> body;
        std::vector<unsigned> stack = std::vector<unsigned>(16 * 1024);
        CTL_TASK_t task{};
    };
    std::deque<std::unique_ptr<Job>> jobs;

    static void run(void* p) { static_cast<Job*>(p)->body(); }
    CTL_TASK_t& spawn(HostCtl& k, std::uint8_t priority, std::function<void()> body) {
        Job& j = *jobs.emplace_back(std::make_unique<Job>());
        j.body = std::move(body);
        k.ctl_task_run(&j.task, priority, &run, &j, "bench", static_cast<unsigned>(j.stack.size()),
                       j.stack.data(), 16);
        return j.task;
    }
    void boot(HostCtl& k, std::function<void()> body) {
        Job& j = *jobs.emplace_back(std::make_unique<Job>());
        j.body = std::move(body);
        k.reset(&run, &j);
    }
};

unsigned wait(HostCtl& k, CTL_EVENT_SET_t& set) {
    return k.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &set, 1,
                             board::CTL_TIMEOUT_NONE, 0);
}

// Two tasks signal each other through event sets; each signal is one task
// switch. Argument: 0 for equal priorities (the switch happens when the
// signaller waits), 1 for a higher receiver (it pre-empts the signaller).
void BM_KernelTaskSwitch(benchmark::State& state) {
    constexpr int kRounds = 1000;
    const bool preempting = state.range(0) != 0;
    sim::World world;
    Tasks tasks; // outlives the kernel, which still walks its records at the end
    HostCtl k(world.clock());
    world.add_mcu(k, "mcu");
    CTL_EVENT_SET_t go = 0, ping = 0, pong_set = 0;
    tasks.spawn(k, 10, [&] {
        for (;;) {
            wait(k, go);
            for (int i = 0; i < kRounds; ++i) {
                k.ctl_events_set_clear(&ping, 1, 0);
                wait(k, pong_set);
            }
        }
    });
    tasks.spawn(k, preempting ? 20 : 10, [&] {
        for (;;) {
            wait(k, ping);
            k.ctl_events_set_clear(&pong_set, 1, 0);
        }
    });
    world.settle();
    const std::uint64_t before = k.switches();
    for (auto _ : state) {
        k.ctl_events_set_clear(&go, 1, 0);
        world.settle();
    }
    report_switches(state, static_cast<double>(k.switches() - before));
}
BENCHMARK(BM_KernelTaskSwitch)->Arg(0)->Arg(1);

// An idle instrument: N MCUs, each with a 1 ms tick, three periodic tasks and
// the start-up task waiting for interrupts at priority 0, as the images' idle
// loops do, run for one virtual second per iteration. The cost per switch
// should not grow with N.
void BM_IdleWorld(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    sim::World world;
    Tasks tasks;
    std::deque<CTL_TASK_t> mains;
    std::deque<HostCtl> kernels; // last: destroyed first, while records and stacks remain
    for (int m = 0; m < n; ++m) {
        HostCtl& k = kernels.emplace_back(world.clock());
        CTL_TASK_t& main_task = mains.emplace_back();
        world.add_mcu(k, "mcu");
        tasks.boot(k, [&k, &main_task, &tasks] {
            k.ctl_task_init(&main_task, 255, "main");
            k.ctl_start_timer(&board::Ctl::ctl_increment_tick_from_isr);
            std::uint8_t priority = 30;
            for (std::uint16_t period : {2, 10, 100}) {
                tasks.spawn(k, priority--, [&k, period] {
                    for (;;) velk::Pause_ms(k, 1, period);
                });
            }
            k.ctl_task_set_priority(&main_task, 0);
            for (;;) k.wait_for_interrupt();
        });
    }
    world.settle();
    std::uint64_t switches_before = 0;
    for (const HostCtl& k : kernels) switches_before += k.switches();
    for (auto _ : state) world.run_for(sim::kSecond);
    std::uint64_t switches = 0;
    for (const HostCtl& k : kernels) switches += k.switches();
    const auto virtual_seconds = static_cast<double>(state.iterations());
    state.counters["virtual_s_per_s"] =
        benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
    state.counters["switches_per_virtual_s"] =
        static_cast<double>(switches - switches_before) / virtual_seconds;
}
BENCHMARK(BM_IdleWorld)->Arg(1)->Arg(5)->Arg(10)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
