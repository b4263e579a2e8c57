// Virtual time under a test's control: `pause`, `resume` and `run_for`.
//
// Paused, the world does not move: host ports stay open, bytes a program
// writes wait on their way in at the paused instant, control requests are
// answered. `run_for` advances exactly the nanoseconds asked and pauses
// again, so a test that writes, runs a fixed time and reads gets the same
// bytes on every run.
#pragma once
#include "control/control_dispatcher.hpp"
#include "sim/event_queue.hpp"

namespace sim {

class VirtualTimeControl {
  public:
    virtual bool paused() const = 0;
    virtual void pause() = 0;
    // Real-time pacing (or flat out at `max`) starts again from the present:
    // virtual time never jumps.
    virtual void resume() = 0;
    // What programs had written and opened before the request enters first;
    // then exactly `ns` of virtual time runs, and the world stays paused.
    virtual void run_for(Nanos ns) = 0;
    virtual Nanos now() const = 0;

  protected:
    ~VirtualTimeControl() = default;
};

// The longest single run_for: an hour of virtual time.
inline constexpr Nanos kMaxRunFor = 3600 * kSecond;

void add_time_requests(ControlDispatcher& d, VirtualTimeControl& time);

} // namespace sim
