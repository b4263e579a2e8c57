// One module on the host board in a world of its own, released from reset
// and run past its start phase (offset search, "CSS?", the first version
// line), with everything it sent so far read and forgotten.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "backend/backend.hpp"
#include "sim/machines/backend_machine.hpp"

namespace backend_test {

using sim::kMillisecond;
using sim::kSecond;

class ModuleRig {
  public:
    explicit ModuleRig(sim::LedHeadConstants head = {}) : m(world, "backend", head) {}

    // Runs until the start phase is over and forgets what was sent.
    bool boot() {
        m.hold_reset(false);
        const bool ok = world.run_until([&] { return b().ticker.Started != 0; }, 7 * kSecond);
        world.run_for(20 * kMillisecond);
        m.peer().take_text();
        return ok;
    }

    backend::Backend& b() { return m.image(); }
    backend::Channel_record& ch() { return b().cmds.Channel_data; }

    // Sends a line and lets the module execute it and answer.
    std::string type(const std::string& text, sim::Nanos wait = 150 * kMillisecond) {
        m.peer().send(text);
        world.run_for(wait);
        return m.peer().take_text();
    }

    sim::World world;
    sim::BackendMachine m;
};

class Module : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(rig.boot()); }
    backend::Backend& b() { return rig.b(); }
    backend::Channel_record& ch() { return rig.ch(); }
    std::string type(const std::string& text, sim::Nanos wait = 150 * kMillisecond) {
        return rig.type(text, wait);
    }
    ModuleRig rig;
};

} // namespace backend_test
