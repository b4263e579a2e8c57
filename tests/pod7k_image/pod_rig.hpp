// One pod7k in its own world with a scripted controller on its link.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/machines/pod7k_machine.hpp"

namespace pod_test {

using sim::kMillisecond;
using sim::kSecond;
using sim::Nanos;

// What the pod sent, cut after every CR or LF (the terminator stays).
struct Sent {
    std::string text;
    Nanos at; // arrival of its last byte
};

class PodRig {
  public:
    PodRig() { m.power_on(); }

    sim::World world;
    sim::Pod7kMachine m{world};

    pod7k::Pod7k& pod() { return m.image(); }
    pod7k::Client& mirror() { return m.image().client; }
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
    // Holds a key for `ms` of virtual time, then releases it and lets two scan passes go by.
    void tap(int key, int ms = 100) {
        m.press(key);
        run_for(ms * kMillisecond);
        m.release(key);
        run_for(60 * kMillisecond);
    }

  private:
    std::size_t taken_ = 0;
};

} // namespace pod_test
