#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/world.hpp"
#include "velk/pause.hpp"

using namespace board;

namespace {

// One MCU in a world, with tasks that record what they do.
struct Fixture {
    sim::World world;
    Ctl ctl{world.clock()};
    std::vector<std::string> trace;
    CTL_TASK_t main_task{};
    Fixture() { world.add_mcu(ctl, "mcu"); }
    void log(const std::string& s) {
        trace.push_back(std::to_string(ctl.ctl_get_current_time()) + ":" + s);
    }
};

struct Job {
    Fixture* f;
    void (*body)(Job&);
    unsigned stack[8192]{};
    CTL_TASK_t task{};
};

void run_job(void* p) {
    auto* j = static_cast<Job*>(p);
    j->body(*j);
}

} // namespace

TEST(Kernel, HigherPriorityTaskPreemptsAtOnceWhenWoken) {
    Fixture f;
    static CTL_EVENT_SET_t ev;
    ev = 0;
    Job high{&f, [](Job& j) {
                 j.f->log("high waits");
                 j.f->ctl.ctl_events_wait(CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &ev, 1,
                                          CTL_TIMEOUT_NONE, 0);
                 j.f->log("high runs");
             }};
    Job low{&f, [](Job& j) {
                j.f->log("low sets");
                j.f->ctl.ctl_events_set_clear(&ev, 1, 0);
                j.f->log("low continues");
            }};
    f.ctl.ctl_task_run(&low.task, 10, run_job, &low, "low", 8192, low.stack, 0);
    f.ctl.ctl_task_run(&high.task, 20, run_job, &high, "high", 8192, high.stack, 0);
    f.world.run_for(sim::kMillisecond);
    EXPECT_EQ(f.trace, (std::vector<std::string>{"0:high waits", "0:low sets", "0:high runs",
                                                 "0:low continues"}));
}

TEST(Kernel, PauseWakesAtTheDeadlineTick) {
    Fixture f;
    Job j{&f, [](Job& j) {
              j.f->ctl.ctl_start_timer(&Ctl::ctl_increment_tick_from_isr);
              velk::Pause_ms(j.f->ctl, 1, 10);
              j.f->log("woke");
          }};
    f.ctl.ctl_task_run(&j.task, 10, run_job, &j, "j", 8192, j.stack, 0);
    f.world.run_for(20 * sim::kMillisecond);
    EXPECT_EQ(f.trace, (std::vector<std::string>{"9:woke"}));
}
