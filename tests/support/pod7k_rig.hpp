// One pod7k in its own world with a scripted controller on its link.
#pragma once
#include "pod_rig_base.hpp"
#include "sim/machines/pod7k_machine.hpp"

namespace pod_test {

class PodRig : public PodRigBase<sim::Pod7kMachine> {
  public:
    pod7k::Pod7k& pod() { return m.image(); }
    pod7k::Client& mirror() { return m.image().client; }
    // Powers up, answers the poll with a state report and runs until the
    // key scan has started (White mode entered, its screen drawn).
    void link_up(const std::string& state = "CSSAXF020BXF020CXF020DXF020\r\n") {
        run_for(1200 * kMillisecond);
        controller(state);
        ASSERT_TRUE(
            run_until([&] { return (pod().Init_Flags & pod7k::kDisplayLive) != 0; }, 10 * kSecond));
        run_for(2 * kSecond); // start-up keys and the whole screen on the glass
        take_sent();
    }
};

} // namespace pod_test
