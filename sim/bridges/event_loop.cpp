/*
 * Waits in poll() for watched descriptors and for timers, then runs their callbacks on the calling
 * thread. Each run_once builds a fresh poll set from the watches, shortens the wait to the
 * earliest timer, and serves ready descriptors before due timers. Callbacks may change both maps
 * meanwhile, so it works from copies and looks ids up again.
 */
#include "bridges/event_loop.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace sim {

EventLoop::Id EventLoop::watch(int fd, short events, Handler handler) {
    // Watches and timers share this counter and ids are not reused, so a stale id finds nothing
    // rather than a newer entry.
    const Id id = next_id_++;
    watches_.emplace(id, Watch{fd, events, std::move(handler)});
    return id;
}

void EventLoop::set_events(Id id, short events) {
    if (auto it = watches_.find(id); it != watches_.end()) it->second.events = events;
}

void EventLoop::unwatch(Id id) { watches_.erase(id); }

EventLoop::Id EventLoop::call_after(std::chrono::nanoseconds delay, std::function<void()> f) {
    const Id id = next_id_++;
    // The id in the key keeps timers due at the same instant apart and runs them in order of
    // creation.
    timers_.emplace(std::pair{std::chrono::steady_clock::now() + delay, id}, std::move(f));
    return id;
}

void EventLoop::cancel(Id timer) {
    // The map is ordered by due time, so finding an id takes a full scan; a timer that has already
    // run matches nothing.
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
    std::vector<pollfd> fds;
    std::vector<Id> ids;
    for (const auto& [id, w] : watches_) {
        if (w.events == 0) continue;
        fds.push_back(pollfd{w.fd, w.events, 0});
        ids.push_back(id);
    }
    int ms = -1;
    if (timeout) {
        // Round up: waking a little late costs nothing, waking early means a
        // second wait for the same deadline.
        const auto ns = timeout->count() < 0 ? 0 : timeout->count();
        // 1 ns becomes 1 ms and 1,500,000 ns becomes 2 ms. The cap keeps the value within an int;
        // a longer wait just returns early with no handler run.
        ms = static_cast<int>(std::min<long long>((ns + 999'999) / 1'000'000, 1'000'000));
    }
    const int n = ::poll(fds.data(), fds.size(), ms);
    if (n < 0) {
        if (errno == EINTR) return 0;
        throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (n > 0 && on_wake) on_wake();
    int ran = 0;
    for (std::size_t i = 0; i < fds.size() && n > 0; ++i) {
        if (fds[i].revents == 0) continue;
        // An earlier handler in this round may have removed or re-aimed it.
        auto it = watches_.find(ids[i]);
        if (it == watches_.end() || it->second.fd != fds[i].fd) continue;
        Handler h = it->second.handler; // the handler may unwatch itself
        h(fds[i].revents);
        ++ran;
    }
    // Read once, so a timer that a callback sets with a positive delay lies beyond it and cannot
    // keep this loop going.
    const auto now = std::chrono::steady_clock::now();
    while (!timers_.empty() && timers_.begin()->first.first <= now) {
        // Taken out of the map before the call, so the callback may add or cancel timers freely.
        auto f = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        f();
        ++ran;
    }
    return ran;
}

} // namespace sim
