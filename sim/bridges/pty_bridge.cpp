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

namespace {
constexpr std::uint32_t kNodeEvents = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
}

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
        // Following a close re-arms or removes a node's watch, which queues
        // one more event (the old watch's end): read it now rather than wake
        // for it.
        service();
        for (int again = 0; again < 2 && inotify_pending(); ++again) service();
    });
    if (router_.attached()) attach();
}

PtyBridge::~PtyBridge() {
    remove_link();
    close_all();
    terminals_.clear();
    loop_.unwatch(inotify_watch_);
}

const std::string& PtyBridge::slave_path() const {
    static const std::string none;
    return link_target_ != nullptr ? link_target_->slave : none;
}

void PtyBridge::set_raw(const Terminal& t) {
    termios attrs{};
    if (::tcgetattr(t.master.get(), &attrs) != 0) throw_errno("tcgetattr " + t.slave);
    ::cfmakeraw(&attrs);
    // On a pseudo-terminal's master the terminal settings are the slave's.
    if (::tcsetattr(t.master.get(), TCSANOW, &attrs) != 0) throw_errno("tcsetattr " + t.slave);
}

void PtyBridge::watch_node(Terminal& t) {
    t.wd = ::inotify_add_watch(inotify_.get(), t.slave.c_str(), kNodeEvents);
    if (t.wd < 0) throw_errno("inotify_add_watch " + t.slave);
}

std::unique_ptr<PtyBridge::Terminal> PtyBridge::make_terminal() {
    auto t = std::make_unique<Terminal>();
    t->master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!t->master) throw_errno("posix_openpt");
    if (::grantpt(t->master.get()) != 0 || ::unlockpt(t->master.get()) != 0)
        throw_errno("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(t->master.get(), name, sizeof name) != 0) throw_errno("ptsname_r");
    t->slave = name;
    set_raw(*t);
    // Open and close the slave once, so that from now on the master's hang-up
    // state says whether anybody has it open. Done before the watch, so it
    // leaves no events behind.
    {
        UniqueFd s(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!s) throw_errno("open " + t->slave);
    }
    watch_node(*t);
    Terminal* raw = t.get();
    t->watch = loop_.watch(t->master.get(), 0, [this, raw](short revents) {
        if (revents & POLLOUT) flush_output(*raw);
        if (revents & (POLLIN | POLLHUP | POLLERR)) service();
    });
    return t;
}

void PtyBridge::create_link_target() {
    auto t = make_terminal();
    try {
        replace_symlink(t->slave, link_);
    } catch (...) {
        close_terminal(*t);
        throw;
    }
    link_target_ = t.get();
    terminals_.push_back(std::move(t));
}

bool PtyBridge::replace_link_target() {
    try {
        create_link_target();
        return true;
    } catch (const std::exception&) {
        // Out of pseudo-terminals, say: the link stays where it is, and that
        // terminal is reset for its next opener when its program leaves.
        return false;
    }
}

void PtyBridge::close_terminal(Terminal& t) {
    if (t.gone) return;
    t.gone = true;
    loop_.unwatch(t.watch);
    t.watch = 0;
    ::inotify_rm_watch(inotify_.get(), t.wd); // the node may be gone already
    t.wd = -1;
    t.master.reset(); // programs on the slave see the hang-up
    t.open = false;
    t.out.clear();
    if (&t == link_target_) link_target_ = nullptr;
}

void PtyBridge::close_all() {
    for (auto& t : terminals_) close_terminal(*t);
    open_terminals_ = 0;
}

void PtyBridge::remove_gone() {
    std::erase_if(terminals_, [](const std::unique_ptr<Terminal>& t) { return t->gone; });
}

PtyBridge::Terminal* PtyBridge::by_wd(int wd) {
    for (auto& t : terminals_)
        if (!t->gone && t->wd == wd && wd >= 0) return t.get();
    return nullptr;
}

void PtyBridge::remove_link() {
    std::error_code ignored;
    if (link_target_ != nullptr &&
        std::filesystem::is_symlink(std::filesystem::symlink_status(link_, ignored)) &&
        std::filesystem::read_symlink(link_, ignored) == link_target_->slave)
        std::filesystem::remove(link_, ignored);
}

void PtyBridge::detach() {
    if (!attached_) return;
    attached_ = false;
    remove_link();
    close_all();
    if (servicing_ == 0) remove_gone();
}

void PtyBridge::attach() {
    if (attached_) return;
    create_link_target();
    attached_ = true;
}

std::string PtyBridge::where() const {
    return link_target_ == nullptr ? link_.string() + " (device away)"
                                   : link_.string() + " -> " + link_target_->slave;
}

bool PtyBridge::inotify_pending() const {
    pollfd p{inotify_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

short PtyBridge::master_state(const Terminal& t) const {
    if (!t.master) return POLLHUP;
    pollfd p{t.master.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 ? p.revents : 0;
}

void PtyBridge::update_master_events(Terminal& t) {
    if (t.watch == 0) return;
    if (!t.open) return loop_.set_events(t.watch, 0);
    loop_.set_events(
        t.watch, static_cast<short>((t.throttled ? 0 : POLLIN) | (t.out.empty() ? 0 : POLLOUT)));
}

void PtyBridge::set_open(Terminal& t, bool open) {
    if (open == t.open) return;
    t.open = open;
    t.throttled = false;
    t.held_back = false;
    if (!open) t.out.clear();
    update_master_events(t);
    open_terminals_ += open ? 1 : -1;
    if (open && open_terminals_ == 1) router_.host_connected(*this);
    if (!open && open_terminals_ == 0) router_.host_disconnected(*this);
}

void PtyBridge::reset_terminal(Terminal& t) {
    // What the last program left unread sits in the slave's line discipline,
    // which only the slave side can flush. Our own open and close of it must
    // not look like a program's, so the watch is off meanwhile; an open by a
    // program in that moment shows in the master's state afterwards.
    //
    // Only that direction is flushed: what waits to be read from the master
    // may be the next program's, written right after its open.
    ::inotify_rm_watch(inotify_.get(), t.wd);
    {
        UniqueFd s(::open(t.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (s) ::tcflush(s.get(), TCIFLUSH);
    }
    set_raw(t);
    watch_node(t);
}

void PtyBridge::service() {
    ++servicing_;
    // The order of opens and closes, on every terminal, since we last looked.
    std::vector<NodeEvent> events;
    bool overflow = false;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(inotify_.get(), buf, sizeof buf);
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if (e->mask & IN_Q_OVERFLOW) overflow = true;
            if (e->mask & IN_OPEN) events.push_back({e->wd, true});
            if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) events.push_back({e->wd, false});
            p += sizeof(inotify_event) + e->len;
        }
    }
    if (overflow) {
        events.clear();
        for (auto& t : terminals_) {
            t->count = t->open ? 1 : 0;
            t->absorb = 0;
        }
    }
    for (std::size_t i = 0; i < events.size() && attached_; ++i) {
        Terminal* t = by_wd(events[i].wd);
        if (t == nullptr) continue; // a terminal closed since, or the device gone
        if (events[i].open) {
            if (t->absorb > 0)
                --t->absorb;
            else if (t->count++ == 0)
                follow_open(*t);
        } else if (t->count > 0 && --t->count == 0) {
            follow_close(*t, reopened_after(events, i, *t));
        }
    }
    // The masters say who is on which slave now. A terminal made meanwhile
    // (the link's new target) is looked at too; nobody is on it yet.
    for (std::size_t k = 0; k < terminals_.size() && attached_; ++k)
        if (!terminals_[k]->gone) reconcile(*terminals_[k]);
    if (--servicing_ == 0) remove_gone();
}

bool PtyBridge::reopened_after(const std::vector<NodeEvent>& events, std::size_t close,
                               const Terminal& t) const {
    for (std::size_t j = close + 1; j < events.size(); ++j)
        if (events[j].open && events[j].wd == t.wd) return true;
    return !(master_state(t) & POLLHUP);
}

void PtyBridge::follow_open(Terminal& t) {
    // The link moves on first, so that this program's next open, or anyone
    // else's through the link, finds a terminal of its own.
    if (&t == link_target_) replace_link_target();
    set_open(t, true);
}

void PtyBridge::follow_close(Terminal& t, bool next_program_there) {
    // When a program is on this terminal again already (it opened it by its
    // own name, or came through the link before the link moved on), what
    // waits in it may be that program's first request: it stays for it
    // rather than going to the one that is closing.
    if (!next_program_there) close_input(t);
    set_open(t, false);
    if (!attached_) return;
    if (!next_program_there && &t != link_target_ && (master_state(t) & POLLHUP))
        close_terminal(t);
    else
        reset_terminal(t);
}

void PtyBridge::reconcile(Terminal& t) {
    const short state = master_state(t);
    if (!(state & POLLHUP) && !t.open) {
        // Opened after we read the events; its open event is still to come.
        t.count = 1;
        t.absorb = 1;
        follow_open(t);
        if (!attached_) return;
    }
    if (t.open) pump_input(t);
    if ((state & POLLHUP) && t.open && attached_) {
        t.count = 0;
        follow_close(t, false);
    }
}

void PtyBridge::pump_input(Terminal& t) {
    std::uint8_t buf[4096];
    while (attached_ && t.open && t.master) {
        const std::size_t room = std::min(sizeof buf, router_.input_room());
        if (room == 0) {
            // The line is behind: leave the rest in the terminal, whose
            // buffer fills until the program's writes block.
            t.throttled = true;
            t.held_back = true;
            break;
        }
        const ssize_t n = ::read(t.master.get(), buf, room);
        if (n > 0) {
            router_.host_bytes({buf, static_cast<std::size_t>(n)});
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break; // EAGAIN: all read; EIO: nobody on the slave any more
    }
    update_master_events(t);
}

void PtyBridge::close_input(Terminal& t) {
    pump_input(t); // what the program wrote before it closed
    if (!t.held_back || !t.master) return;
    // A program that wrote faster than the line and then left: what it left
    // in its terminal goes with it. Unless somebody is on the terminal
    // again: what that one wrote at once would go too, and waiting behind
    // the rest is better than losing a request.
    if (!(master_state(t) & POLLHUP)) return;
    router_.writer_left([&t](std::uint8_t* buf, std::size_t size) {
        return static_cast<long>(::read(t.master.get(), buf, size));
    });
}

void PtyBridge::resume_input() {
    for (std::size_t k = 0; k < terminals_.size(); ++k) {
        Terminal& t = *terminals_[k];
        if (t.gone || !t.throttled || !t.open) continue;
        t.throttled = false;
        pump_input(t);
    }
}

void PtyBridge::send(std::span<const std::uint8_t> bytes) {
    for (auto& t : terminals_) {
        if (t->gone || !t->open || !t->master) continue;
        t->out.append(bytes);
        flush_output(*t);
    }
}

void PtyBridge::flush_output(Terminal& t) {
    if (!t.master) return;
    // EIO means the slave has just been closed; the hang-up path clears up.
    if (!t.out.write_to(t.master.get(), false)) t.out.clear();
    update_master_events(t);
}

} // namespace sim
