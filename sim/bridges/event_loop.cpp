/*
 * Keeps a table of watches and a time-ordered table of timers, and serves both from run_once.
 * Watches are registered with epoll under their id, not their descriptor, so a ready event leads
 * straight to its watch. The kernel holds one registration per descriptor; holder_ and in_set
 * record which watch has it. One counter numbers watches and timers alike, and no id is used
 * twice.
 */
#include "bridges/event_loop.hpp"

#include <sys/epoll.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace sim {

namespace {

// Ready descriptors taken from the kernel per wait; more wait for the next.
constexpr int kBatch = 256;

epoll_event event_for(EventLoop::Id id, short events) {
    epoll_event e{};
    // Through 16 unsigned bits first, so that a negative short does not spread its sign into
    // epoll's high flag bits.
    e.events = static_cast<std::uint16_t>(events);
    e.data.u64 = id;
    return e;
}

} // namespace

EventLoop::EventLoop() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (!epoll_) throw_errno("epoll_create1");
}

void EventLoop::enter(Id id, Watch& w) {
    epoll_event e = event_for(id, w.events);
    if (w.in_set) {
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, w.fd, &e) != 0) throw_errno("epoll_ctl MOD");
        return;
    }
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, w.fd, &e) != 0) {
        // Registered under an earlier watch of the same descriptor: this one
        // takes the registration over.
        if (errno != EEXIST || ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, w.fd, &e) != 0)
            throw_errno("epoll_ctl ADD");
    }
    // The watch that lost the registration is marked out of the set, so its later removal leaves
    // the new holder's registration alone.
    if (const auto held = holder_.find(w.fd); held != holder_.end() && held->second != id)
        if (const auto other = watches_.find(held->second); other != watches_.end())
            other->second.in_set = false;
    holder_[w.fd] = id;
    w.in_set = true;
}

void EventLoop::leave(Id id, Watch& w) {
    if (!w.in_set) return;
    w.in_set = false;
    const auto held = holder_.find(w.fd);
    if (held == holder_.end() || held->second != id) return;
    holder_.erase(held);
    epoll_event e{};
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, w.fd, &e);
}

EventLoop::Id EventLoop::watch(int fd, short events, Handler handler) {
    const Id id = next_id_++;
    Watch& w = watches_.emplace(id, Watch{fd, events, std::move(handler)}).first->second;
    if (events != 0) enter(id, w);
    return id;
}

void EventLoop::set_events(Id id, short events) {
    const auto it = watches_.find(id);
    if (it == watches_.end()) return;
    Watch& w = it->second;
    // Equal events are not enough to return: a watch whose registration was taken over has in_set
    // false, and setting the same events again wins it back.
    if (w.events == events && (events == 0) != w.in_set) return;
    w.events = events;
    if (events == 0)
        leave(id, w);
    else
        enter(id, w);
}

void EventLoop::unwatch(Id id) {
    const auto it = watches_.find(id);
    if (it == watches_.end()) return;
    leave(id, it->second);
    watches_.erase(it);
}

EventLoop::Id EventLoop::call_after(std::chrono::nanoseconds delay, std::function<void()> f) {
    const Id id = next_id_++;
    // The id in the key keeps timers due at the same instant apart, and runs them in the order
    // they were made.
    timers_.emplace(std::pair{std::chrono::steady_clock::now() + delay, id}, std::move(f));
    return id;
}

void EventLoop::cancel(Id timer) {
    std::erase_if(timers_, [timer](const auto& t) { return t.first.second == timer; });
}

int EventLoop::run_once(std::optional<std::chrono::nanoseconds> timeout,
                        const std::function<void()>& on_wake) {
    if (!timers_.empty()) {
        const auto first = timers_.begin()->first.first - std::chrono::steady_clock::now();
        if (!timeout || first < *timeout)
            timeout = std::max(std::chrono::nanoseconds(0),
                               std::chrono::duration_cast<std::chrono::nanoseconds>(first));
    }
    int ms = -1;
    if (timeout) {
        // Round up: waking a little late costs nothing, waking early means a
        // second wait for the same deadline.
        const auto ns = timeout->count() < 0 ? 0 : timeout->count();
        // 1,500,000 ns becomes 2 ms. The cap of 1,000,000 ms keeps the value within an int, so a
        // longer wait returns early with nothing run.
        ms = static_cast<int>(std::min<long long>((ns + 999'999) / 1'000'000, 1'000'000));
    }
    epoll_event ready[kBatch];
    const int n = ::epoll_wait(epoll_.get(), ready, kBatch, ms);
    if (n < 0) {
        if (errno == EINTR) return 0;
        throw std::system_error(errno, std::generic_category(), "epoll_wait");
    }
    if (n > 0 && on_wake) on_wake();
    int ran = 0;
    for (int i = 0; i < n; ++i) {
        // An earlier handler in this round may have removed it.
        const auto it = watches_.find(ready[i].data.u64);
        // Also skips a watch whose events were set to 0 earlier in this round.
        if (it == watches_.end() || !it->second.in_set) continue;
        Handler h = it->second.handler; // the handler may unwatch itself
        h(static_cast<short>(ready[i].events));
        ++ran;
    }
    // Read once: a timer that sets itself again with a positive delay falls after this instant and
    // waits for the next round.
    const auto now = std::chrono::steady_clock::now();
    while (!timers_.empty() && timers_.begin()->first.first <= now) {
        auto f = std::move(timers_.begin()->second);
        // Erased before the call, so the function can add or cancel timers freely.
        timers_.erase(timers_.begin());
        f();
        ++ran;
    }
    return ran;
}

} // namespace sim
