// The Housekeeping task: the start-up sequence after `main` (stored data,
// wipers, the DAC offset search, the pod, the Comms task) and the 100 ms
// loop of fan, trigger state, pod telemetry, stack checks and the periodic
// state round.
#pragma once
#include <cstdint>

namespace controller5x {

class Controller5x;

class Housekeeping {
  public:
    explicit Housekeeping(Controller5x& c) : c_(c) {}

    std::uint8_t step = 0;
    std::uint8_t TTL_events = 0;
    bool pod_powered = false;
    bool serving = false; // the Comms task runs

    void start_Housekeeping_task();
    static void Housekeeping_task_code(void* self);
    void pod_power(bool on);
    // One pass of the 100 ms loop.
    void pass();

  private:
    void run();
    void start_up();
    Controller5x& c_;
};

} // namespace controller5x
