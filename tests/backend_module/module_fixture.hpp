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

    // Sends a line and lets the module execute it and answer. The measurement
    // lines, which come every 5 s and on temperature changes whatever the
    // test does, are left out of the answer.
    std::string type(const std::string& text, sim::Nanos wait = 150 * kMillisecond) {
        m.peer().send(text);
        world.run_for(wait);
        return without_measurements(m.peer().take_text());
    }

    static bool is_measurement(const std::string& line) {
        return line.size() > 4 && line[0] == 'T' &&
               std::string("LPSV").find(line[1]) != std::string::npos && line[3] == '=';
    }
    static std::string without_measurements(const std::string& text) {
        std::string out;
        std::string::size_type from = 0;
        while (from < text.size()) {
            std::string::size_type end = text.find_first_of("\r\n", from);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(from, end - from);
            if (!is_measurement(line)) out += line;
            from = end;
        }
        return out;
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
