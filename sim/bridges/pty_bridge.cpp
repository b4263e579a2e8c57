#include "bridges/pty_bridge.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace sim {

void replace_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    auto tmp = link;
    tmp.replace_filename("." + link.filename().string() + ".new");
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    std::filesystem::create_symlink(target, tmp);
    std::filesystem::rename(tmp, link);
}

PtyBridge::PtyBridge(EventLoop& loop, PortRouter& router, std::filesystem::path link)
    : loop_(loop), router_(router), link_(std::move(link)) {
    inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_) throw_errno("inotify_init1");
    inotify_watch_ = loop_.watch(inotify_.get(), POLLIN, [this](short) {
        // Following a close re-arms the node's watch, which queues one more
        // event (the old watch's end): read it now rather than wake for it.
        service();
        for (int again = 0; again < 2 && inotify_pending(); ++again) service();
    });
    if (router_.attached()) create();
}

PtyBridge::~PtyBridge() {
    destroy();
    loop_.unwatch(inotify_watch_);
}

void PtyBridge::set_raw() {
    termios t{};
    if (::tcgetattr(master_.get(), &t) != 0) throw_errno("tcgetattr " + slave_);
    ::cfmakeraw(&t);
    // On a pseudo-terminal's master the terminal settings are the slave's.
    if (::tcsetattr(master_.get(), TCSANOW, &t) != 0) throw_errno("tcsetattr " + slave_);
}

void PtyBridge::create() {
    master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!master_) throw_errno("posix_openpt");
    if (::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0)
        throw_errno("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(master_.get(), name, sizeof name) != 0) throw_errno("ptsname_r");
    slave_ = name;
    set_raw();
    // Open and close the slave once, so that from now on the master's hang-up
    // state says whether anybody has it open. Done before the watch, so it
    // leaves no events behind.
    {
        UniqueFd s(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!s) throw_errno("open " + slave_);
    }
    wd_ = ::inotify_add_watch(inotify_.get(), name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    if (wd_ < 0) throw_errno("inotify_add_watch " + slave_);
    count_ = 0;
    absorb_ = 0;
    open_ = false;
    throttled_ = false;
    out_.clear();
    master_watch_ = loop_.watch(master_.get(), 0, [this](short revents) {
        if (revents & POLLOUT) flush_output();
        if (revents & (POLLIN | POLLHUP | POLLERR)) service();
    });
    replace_symlink(slave_, link_);
}

void PtyBridge::destroy() {
    if (!master_) return;
    std::error_code ignored;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(link_, ignored)) &&
        std::filesystem::read_symlink(link_, ignored) == slave_)
        std::filesystem::remove(link_, ignored);
    loop_.unwatch(master_watch_);
    master_watch_ = 0;
    ::inotify_rm_watch(inotify_.get(), wd_); // the node may be gone already
    wd_ = -1;
    master_.reset(); // programs on the slave see the hang-up
    slave_.clear();
    open_ = false;
    count_ = 0;
    absorb_ = 0;
    out_.clear();
}

void PtyBridge::detach() { destroy(); }

void PtyBridge::attach() {
    if (!master_) create();
}

std::string PtyBridge::where() const {
    return slave_.empty() ? link_.string() + " (device away)" : link_.string() + " -> " + slave_;
}

bool PtyBridge::inotify_pending() const {
    pollfd p{inotify_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

short PtyBridge::master_state() const {
    pollfd p{master_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 ? p.revents : 0;
}

void PtyBridge::update_master_events() {
    if (master_watch_ == 0) return;
    if (!open_) return loop_.set_events(master_watch_, 0);
    loop_.set_events(master_watch_,
                     static_cast<short>((throttled_ ? 0 : POLLIN) | (out_.empty() ? 0 : POLLOUT)));
}

void PtyBridge::set_open(bool open) {
    if (open == open_) return;
    open_ = open;
    throttled_ = false;
    if (!open) reset_terminal();
    update_master_events();
    if (open)
        router_.host_connected(*this);
    else
        router_.host_disconnected(*this);
}

void PtyBridge::reset_terminal() {
    out_.clear();
    // What the last program left unread sits in the slave's line discipline,
    // which only the slave side can flush. Our own open and close of it must
    // not look like a program's, so the watch is off meanwhile; an open by a
    // program in that moment shows in the master's state afterwards.
    //
    // Only that direction is flushed. What waits to be read from the master
    // was written after the last program's bytes were read: by the next
    // program, which may have opened and written in this very moment (a
    // script that opens, writes, reads and closes in a tight loop). Flushing
    // both ways lost about one such request in a hundred.
    ::inotify_rm_watch(inotify_.get(), wd_);
    {
        UniqueFd s(::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (s) ::tcflush(s.get(), TCIFLUSH);
    }
    set_raw();
    wd_ = ::inotify_add_watch(inotify_.get(), slave_.c_str(),
                              IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    if (wd_ < 0) throw_errno("inotify_add_watch " + slave_);
}

void PtyBridge::service() {
    // The order of opens and closes since we last looked.
    std::vector<bool> opens; // true: an open, false: a close
    bool overflow = false;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(inotify_.get(), buf, sizeof buf);
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if (e->mask & IN_Q_OVERFLOW) overflow = true;
            if (e->wd == wd_ && wd_ >= 0) {
                if (e->mask & IN_OPEN) opens.push_back(true);
                if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) opens.push_back(false);
            }
            p += sizeof(inotify_event) + e->len;
        }
    }
    if (!master_) return; // detached: the events were of a terminal now gone
    if (overflow) {
        opens.clear();
        count_ = open_ ? 1 : 0;
        absorb_ = 0;
    }
    for (std::size_t i = 0; i < opens.size(); ++i) {
        if (opens[i]) {
            if (absorb_ > 0) {
                --absorb_;
            } else if (count_++ == 0) {
                set_open(true);
            }
        } else if (count_ > 0 && --count_ == 0) {
            // When the next program is on the terminal already, what waits
            // in it may be that program's first request, written right after
            // its open: it stays for the new session rather than going to
            // the one that is closing, whose answer nobody would read.
            if (!reopened_after(opens, i)) close_input();
            set_open(false);
        }
        if (!master_) return; // the device went away while handling it
    }
    // The master says whether anybody is on the slave now.
    const short state = master_state();
    if (!(state & POLLHUP) && !open_) {
        // Opened after we read the events; its open event is still to come.
        count_ = 1;
        absorb_ = 1;
        set_open(true);
        if (!master_) return;
    }
    if (open_) pump_input();
    if ((state & POLLHUP) && open_ && master_) {
        count_ = 0;
        close_input();
        set_open(false);
    }
}

bool PtyBridge::reopened_after(const std::vector<bool>& opens, std::size_t close) const {
    for (std::size_t j = close + 1; j < opens.size(); ++j)
        if (opens[j]) return true;
    return !(master_state() & POLLHUP);
}

void PtyBridge::pump_input() {
    std::uint8_t buf[4096];
    while (master_ && open_) {
        const std::size_t room = std::min(sizeof buf, router_.input_room());
        if (room == 0) {
            // The line is behind: leave the rest in the terminal, whose
            // buffer fills until the program's writes block.
            throttled_ = true;
            break;
        }
        const ssize_t n = ::read(master_.get(), buf, room);
        if (n > 0) {
            router_.host_bytes({buf, static_cast<std::size_t>(n)});
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break; // EAGAIN: all read; EIO: nobody on the slave any more
    }
    update_master_events();
}

void PtyBridge::close_input() {
    pump_input(); // what the program wrote before it closed
    if (!throttled_ || !master_) return;
    // A program that wrote faster than the line and then left: what it left
    // in the terminal goes with it, so the next program is not kept waiting.
    // Unless the next one is there already: what it wrote at once would go
    // too, and waiting behind the rest is better than losing a request.
    if (!(master_state() & POLLHUP)) return;
    std::uint8_t buf[4096];
    while (::read(master_.get(), buf, sizeof buf) > 0) {
    }
}

void PtyBridge::resume_input() {
    if (!throttled_ || !open_) return;
    throttled_ = false;
    pump_input();
}

void PtyBridge::send(std::span<const std::uint8_t> bytes) {
    if (!master_ || !open_) return;
    out_.append(bytes);
    flush_output();
}

void PtyBridge::flush_output() {
    if (!master_) return;
    // EIO means the slave has just been closed; the hang-up path clears up.
    if (!out_.write_to(master_.get(), false)) out_.clear();
    update_master_events();
}

} // namespace sim
