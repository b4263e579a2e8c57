// A host port on pseudo-terminals, reached through a stable symlink
// (DIR/cdc-a → /dev/pts/N).
//
// One terminal per session. The link always points at a terminal nobody has
// opened yet (the spare); as soon as a program is seen on it, it becomes that
// program's and the link moves to a fresh spare. A program that closes the
// port and at once opens the link again therefore lands on a terminal of its
// own: whatever the last one left in its terminal (a request written just
// before closing, the rest of a flood) can never be taken for the new
// program's first request, however late qvsim looks. Other programs that open
// the same /dev/pts/N by its own name share that terminal with its program.
// A terminal is closed once its last program has gone (unless a program is on
// it again by then); a terminal that could not be replaced by a spare (out of
// pseudo-terminals) stays the link's and is reset for the next opener instead.
//
// Every terminal is raw both ways: no echo, no line editing, no CR/LF
// translation, set through the master, which reaches the slave's settings
// without opening it.
//
// Who has a slave open. The master's hang-up state is the truth: poll on the
// master reports POLLHUP exactly while no program has the slave open (once it
// has been opened at all, which the bridge does once itself, at creation). But
// the master gives no event when a program opens the slave, so the bridge
// watches each slave's device node with inotify (IN_OPEN, IN_CLOSE_*). inotify
// merges identical events that queue up back to back, so its events are only
// a wake-up and a guide to the order of opens and closes; after each batch the
// bridge looks at each master's hang-up state and follows it. The kernel
// queues a slave's close event before it marks the master hung up, and marks
// it no longer hung up before it queues the open event, which the
// reconciliation below relies on. A master is polled only while a program is
// on its slave: a hung-up master would otherwise wake poll at once, every
// time.
//
// The port is open while any terminal has a program on it; a close of the
// last one and an open of a spare come out as host_closed + host_opened.
//
// Output from the device goes to every terminal with a program on it.
//
// Input is read only while the port has room for it (PortRouter::input_room):
// a program writing faster than the line fills its terminal's buffer and then
// blocks. What such a program leaves unread when it closes is discarded; what
// a program wrote and was not held back is passed on after its close.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridges/event_loop.hpp"
#include "bridges/fd.hpp"
#include "bridges/port_router.hpp"

namespace sim {

class PtyBridge final : public Transport {
  public:
    // Creates the first terminal and the link. Throws std::system_error.
    PtyBridge(EventLoop& loop, PortRouter& router, std::filesystem::path link);
    ~PtyBridge() override;
    PtyBridge(const PtyBridge&) = delete;
    PtyBridge& operator=(const PtyBridge&) = delete;

    const std::filesystem::path& link() const { return link_; }
    // The terminal the link points at, "/dev/pts/N"; empty while the device
    // is detached.
    const std::string& slave_path() const;
    bool host_open() const { return open_terminals_ > 0; }

    void send(std::span<const std::uint8_t> bytes) override;
    // Closes every terminal (programs on them see a hang-up) and removes the
    // link; attach() makes a fresh terminal and points the link at it.
    void detach() override;
    void attach() override;
    std::string where() const override;
    void resume_input() override;
    // Looks at the terminal now, not at the loop's next turn: opens and
    // closes so far, and what the program has written, go to the router.
    void take_input() { service(); }

  private:
    struct Terminal {
        UniqueFd master;
        EventLoop::Id watch = 0;
        int wd = -1;
        std::string slave;
        int count = 0;  // programs on the slave, as far as the events tell
        int absorb = 0; // open events still due for an open already followed
        bool open = false;
        bool throttled = false; // input left unread until the port has room
        bool held_back = false; // throttled at some time since its program came
        bool gone = false;      // closed; removed once the batch is handled
        OutBuffer out;
    };

    std::unique_ptr<Terminal> make_terminal();
    // Makes a terminal and points the link at it. Throws std::system_error.
    void create_link_target();
    // Gives the link a fresh terminal; false (the link stays) when none
    // could be made.
    bool replace_link_target();
    void close_terminal(Terminal& t);
    void close_all();
    // Removes the link if it still points at this bridge's terminal.
    void remove_link();
    void remove_gone();
    Terminal* by_wd(int wd);
    struct NodeEvent {
        int wd;
        bool open; // false: a close
    };
    void service();
    // Whether a program is on `t` again after the close at `close`.
    bool reopened_after(const std::vector<NodeEvent>& events, std::size_t close,
                        const Terminal& t) const;
    void follow_open(Terminal& t);
    void follow_close(Terminal& t, bool next_program_there);
    void reconcile(Terminal& t);
    void pump_input(Terminal& t);
    void close_input(Terminal& t);
    void flush_output(Terminal& t);
    short master_state(const Terminal& t) const;
    bool inotify_pending() const;
    void set_open(Terminal& t, bool open);
    void set_raw(const Terminal& t);
    void reset_terminal(Terminal& t);
    void watch_node(Terminal& t);
    void update_master_events(Terminal& t);

    EventLoop& loop_;
    PortRouter& router_;
    std::filesystem::path link_;
    UniqueFd inotify_;
    EventLoop::Id inotify_watch_ = 0;
    // Every terminal; a closed one stays (marked gone) until the handling
    // that closed it has returned, as callers up the stack may still hold it.
    std::vector<std::unique_ptr<Terminal>> terminals_;
    Terminal* link_target_ = nullptr; // nullptr while the device is detached
    bool attached_ = false;
    int open_terminals_ = 0;
    int servicing_ = 0;
};

// Points `link` at `target`, replacing whatever was there in one rename.
void replace_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

} // namespace sim
