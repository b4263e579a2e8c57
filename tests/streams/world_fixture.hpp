// One MCU with a USART in a world, a scripted peer on the other end of the
// wire, and tasks whose bodies are test lambdas.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/host/usart_model.hpp"
#include "sim/peer.hpp"
#include "sim/world.hpp"

namespace streams_test {

// 57600 baud, 8N2: 11 bits a frame, 190.972 us rounded to the nanosecond.
constexpr sim::Nanos kFrame = 190972;

struct Rig {
    sim::World world;
    struct Task {
        Rig* rig;
        std::function<void()> body;
        std::vector<unsigned> stack = std::vector<unsigned>(16384);
        board::CTL_TASK_t task{};
    };
    // Before the kernel, so the stacks outlive the fibers on them.
    std::vector<std::unique_ptr<Task>> tasks;
    board::HostCtl ctl{world.clock()};
    board::host::UsartModel usart{ctl, world.clock()};
    sim::Peer peer{world.clock()};
    sim::SerialLink link{{usart.tx_lane(), usart}, {peer.tx_lane(), peer}};
    std::vector<std::string> trace;

    Rig() {
        world.add_mcu(ctl, "mcu");
        usart.init(board::UsartConfig{});
    }

    void start(const char* name, std::uint8_t priority, std::function<void()> body) {
        tasks.push_back(std::make_unique<Task>(Task{this, std::move(body)}));
        Task& t = *tasks.back();
        ctl.ctl_task_run(&t.task, priority, &run_task, &t, name,
                         static_cast<unsigned>(t.stack.size()), t.stack.data(), 0);
    }
    void log(const std::string& what) { trace.push_back(what); }

  private:
    static void run_task(void* p) { static_cast<Task*>(p)->body(); }
};

} // namespace streams_test
