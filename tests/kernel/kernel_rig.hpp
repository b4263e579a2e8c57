// A world of MCUs whose tasks and interrupt handlers are closures writing to
// one trace, so a test states what happened, in which order, at which time.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board/host/ctl_host.hpp"
#include "sim/world.hpp"

namespace kernel_test {

using Trace = std::vector<std::string>;
using Handler = std::function<void()>;

class Rig {
  public:
    // Sanitizer frames are large; the chip's word counts would not do here.
    static constexpr unsigned kStackWords = 16 * 1024;

    Rig() = default;
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    board::HostCtl& mcu(const char* name = "mcu", const board::CtlConfig& config = {}) {
        kernels_.push_back(std::make_unique<board::HostCtl>(world.clock(), config));
        world.add_mcu(*kernels_.back(), name);
        return *kernels_.back();
    }
    // An MCU whose tick runs from reset.
    board::HostCtl& ticking(const char* name = "mcu", const board::CtlConfig& config = {}) {
        board::HostCtl& k = mcu(name, config);
        k.ctl_start_timer(&board::Ctl::ctl_increment_tick_from_isr);
        return k;
    }

    // Runs `body` as a task; by default on a fresh record and stack of its own.
    board::CTL_TASK_t& spawn(board::HostCtl& k, std::uint8_t priority, const char* name,
                             Handler body, board::CTL_TASK_t* record = nullptr,
                             std::span<unsigned> stack = {}) {
        Job& j = *jobs_.emplace_back(std::make_unique<Job>());
        j.body = std::move(body);
        if (record == nullptr) record = &this->record();
        if (stack.empty()) stack = this->stack(kStackWords);
        k.ctl_task_run(record, priority, &Rig::run_job, &j, name,
                       static_cast<unsigned>(stack.size()), stack.data(), 16);
        return *record;
    }
    // Starts the reset fiber, as a power-on does.
    void boot(board::HostCtl& k, Handler body) {
        Job& j = *jobs_.emplace_back(std::make_unique<Job>());
        j.body = std::move(body);
        k.reset(&Rig::run_job, &j);
    }
    // Records and stacks the kernel may still look at when it is destroyed.
    board::CTL_TASK_t& record() { return records_.emplace_back(); }
    std::span<unsigned> stack(unsigned words) {
        return stacks_.emplace_back(std::vector<unsigned>(words, 0u));
    }

    static void raise(board::HostCtl& k, Handler& handler) { k.raise_irq(&Rig::call, &handler); }
    // `what` runs at world time `when` (and every `period` after, if given).
    void at(sim::Nanos when, Handler what, sim::Nanos period = 0) {
        alarm_.entries.push_back({std::move(what), period});
        world.clock().schedule_at(when, alarm_, alarm_.entries.size() - 1);
    }

    void log(const board::HostCtl& k, const std::string& what) {
        trace.push_back(std::to_string(k.ctl_get_current_time()) + " " + what);
    }
    Trace lines_containing(const std::string& part) const {
        Trace out;
        for (const auto& line : trace)
            if (line.find(part) != std::string::npos) out.push_back(line);
        return out;
    }

    static unsigned wait(board::HostCtl& k, board::CTL_EVENT_SET_t& set,
                         board::CTL_EVENT_SET_t mask) {
        return k.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &set, mask,
                                 board::CTL_TIMEOUT_NONE, 0);
    }
    static void sleep(board::HostCtl& k, board::CTL_TIME_t ticks) {
        k.ctl_timeout_wait(k.ctl_get_current_time() + ticks);
    }

    sim::World world;
    Trace trace;
    board::CTL_EVENT_SET_t ev = 0;
    board::CTL_EVENT_SET_t ev2 = 0;
    board::CTL_MUTEX_t m1{};
    board::CTL_MUTEX_t m2{};

  private:
    struct Job {
        Handler body;
    };
    static void run_job(void* p) { static_cast<Job*>(p)->body(); }
    static void call(void* p) { (*static_cast<Handler*>(p))(); }

    struct Alarm final : sim::EventHandler {
        struct Entry {
            Handler what;
            sim::Nanos period;
        };
        explicit Alarm(sim::EventQueue& c) : clock(&c) {}
        std::deque<Entry> entries;
        sim::EventQueue* clock;
        void on_event(std::uint64_t i) override {
            entries[i].what();
            if (entries[i].period != 0) clock->schedule_in(entries[i].period, *this, i);
        }
    };

    Alarm alarm_{world.clock()};
    std::deque<std::unique_ptr<Job>> jobs_;
    std::deque<board::CTL_TASK_t> records_;
    std::deque<std::vector<unsigned>> stacks_;
    // Last, so the kernels go first: they still walk their records and stacks.
    std::deque<std::unique_ptr<board::HostCtl>> kernels_;
};

} // namespace kernel_test
