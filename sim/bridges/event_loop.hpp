// qvsim's one thread: it waits on file descriptors with epoll and runs the
// handler of each that is ready. Nothing spins, and a descriptor that is not
// ready costs nothing: the kernel hands back only the ready ones, so a
// thousand idle clients make a wake-up no dearer than none. A descriptor with
// no events of interest is taken out of the set entirely, because the kernel
// reports a hang-up (a pseudo-terminal with no program on it) whatever was
// asked for.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "bridges/fd.hpp"

namespace sim {

class EventLoop {
  public:
    using Id = std::uint64_t;
    using Handler = std::function<void(short revents)>;

    EventLoop(); // throws std::system_error
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Starts watching `fd` for `events` (POLLIN, POLLOUT, POLLRDHUP).
    // Handlers may add, change and remove watches, their own included. A
    // watch must be removed before its descriptor is closed.
    Id watch(int fd, short events, Handler handler);
    // 0 takes the descriptor out of the set until events are set again.
    void set_events(Id id, short events);
    void unwatch(Id id);
    std::size_t size() const { return watches_.size(); }

    // Runs `f` once, `delay` of wall time from now, from within run_once
    // (which then waits no longer than until it is due). Its owner cancels
    // it when it goes first.
    Id call_after(std::chrono::nanoseconds delay, std::function<void()> f);
    void cancel(Id timer);

    // Waits until a watched descriptor is ready or `timeout` has passed
    // (nullopt: no time limit), then runs the handlers of the ready ones.
    // Returns how many handlers ran. A signal interrupting the wait counts as
    // an early return with nothing run. `on_wake` runs once before the
    // handlers when any descriptor is ready (qvsim brings the world's clock
    // up to the present there, so that what a host sent enters the device at
    // the virtual time it arrived).
    int run_once(std::optional<std::chrono::nanoseconds> timeout,
                 const std::function<void()>& on_wake = {});

  private:
    struct Watch {
        int fd;
        short events;
        Handler handler;
        bool in_set = false; // registered with the kernel under this watch's id
    };
    void enter(Id id, Watch& w);
    void leave(Id id, Watch& w);

    UniqueFd epoll_;
    std::map<Id, Watch> watches_;
    std::map<int, Id> holder_; // which watch a descriptor is registered under
    Id next_id_ = 1;
    std::map<std::pair<std::chrono::steady_clock::time_point, Id>, std::function<void()>> timers_;
};

} // namespace sim
