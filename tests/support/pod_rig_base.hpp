// A pod machine of either kind in its own world with a scripted controller
// on its link: what the controller says, what the pod sent, keys held for a
// while. Each pod's rig adds its own start-up.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/peer.hpp"
#include "sim/world.hpp"

namespace pod_test {

using sim::kMillisecond;
using sim::kSecond;
using sim::Nanos;

// What the pod sent, cut after every CR or LF (the terminator stays).
struct Sent {
    std::string text;
    Nanos at; // arrival of its last byte
};

template <class Machine>
class PodRigBase {
  public:
    PodRigBase() { m.power_on(); }

    sim::World world;
    Machine m{world};

    void run_for(Nanos d) { world.run_for(d); }
    bool run_until(const std::function<bool()>& done, Nanos limit) {
        return world.run_until(done, world.now() + limit);
    }
    // Sends a controller line and runs until the pod has had time to act on it.
    void controller(const std::string& line, Nanos then = 50 * kMillisecond) {
        m.peer().send(line);
        run_for(static_cast<Nanos>(line.size()) * sim::LineTiming{}.frame_time() + then);
    }
    std::vector<Sent> take_sent() {
        std::vector<Sent> out;
        const auto& rx = m.peer().received();
        std::string cur;
        for (; taken_ < rx.size(); ++taken_) {
            cur += static_cast<char>(rx[taken_].byte);
            if (rx[taken_].byte == '\r' || rx[taken_].byte == '\n') {
                out.push_back({cur, rx[taken_].at});
                cur.clear();
            }
        }
        // A partial text stays for the next take.
        taken_ -= cur.size();
        return out;
    }
    std::string take_text() {
        std::string all;
        for (const Sent& s : take_sent()) all += s.text;
        return all;
    }
    // Holds a key for `ms` of virtual time, then releases it and lets `after` go by.
    void tap(int key, int ms = 100, Nanos after = 60 * kMillisecond) {
        m.press(key);
        run_for(ms * kMillisecond);
        m.release(key);
        run_for(after);
    }

  private:
    std::size_t taken_ = 0;
};

} // namespace pod_test
