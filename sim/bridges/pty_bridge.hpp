// A host port on a pseudo-terminal, reached through a stable symlink
// (DIR/cdc-a → /dev/pts/N).
//
// The terminal is raw both ways: no echo, no line editing, no CR/LF
// translation. It is set so through the master, which reaches the slave's
// settings without opening it, and set again whenever the last program has
// closed it, so each new opener starts raw whatever the previous one left.
//
// Who has the slave open. The master's hang-up state is the truth: poll on the
// master reports POLLHUP exactly while no program has the slave open (once it
// has been opened at all, which the bridge does once itself, at creation). But
// the master gives no event when a program opens the slave, so the bridge
// watches the slave's device node with inotify (IN_OPEN, IN_CLOSE_*). inotify
// merges identical events that queue up back to back, so its events are only
// a wake-up and a guide to the order of opens and closes; after each batch the
// bridge looks at the master's hang-up state and follows it. The kernel queues
// a slave's close event before it marks the master hung up, and marks it no
// longer hung up before it queues the open event, which the reconciliation
// below relies on. The master is polled only while a program is on the slave:
// a hung-up master would otherwise wake poll at once, every time.
//
// A close and a re-open by one program come out as host_closed + host_opened
// even when both happen before qvsim looks. With several programs on one
// terminal, racing opens can be merged by inotify and one program's close
// may then be taken for a short close and re-open of the port.
//
// Output from the device is written only while the slave is open; when the
// last program closes it, what it did not read is flushed (the bridge opens
// the slave for a moment to do so, with the watch off), so the next opener
// does not see old text.
//
// Input is read only while the port has room for it (PortRouter::input_room):
// a program writing faster than the line fills the terminal's buffer and then
// blocks. What such a program leaves unread when it closes is discarded.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "bridges/event_loop.hpp"
#include "bridges/fd.hpp"
#include "bridges/port_router.hpp"

namespace sim {

class PtyBridge final : public Transport {
  public:
    // Creates the terminal and the link. Throws std::system_error.
    PtyBridge(EventLoop& loop, PortRouter& router, std::filesystem::path link);
    ~PtyBridge() override;
    PtyBridge(const PtyBridge&) = delete;
    PtyBridge& operator=(const PtyBridge&) = delete;

    const std::filesystem::path& link() const { return link_; }
    // "/dev/pts/N"; empty while the device is detached.
    const std::string& slave_path() const { return slave_; }
    bool host_open() const { return open_; }

    void send(std::span<const std::uint8_t> bytes) override;
    // Closes the master (programs on the slave see a hang-up) and removes the
    // link; attach() makes a fresh terminal and points the link at it.
    void detach() override;
    void attach() override;
    std::string where() const override;
    void resume_input() override;
    // Looks at the terminal now, not at the loop's next turn: opens and
    // closes so far, and what the program has written, go to the router.
    void take_input() { service(); }

  private:
    void create();
    void destroy();
    void service();
    void pump_input();
    // Whether a program is on the terminal again after the close at `close`.
    bool reopened_after(const std::vector<bool>& opens, std::size_t close) const;
    void close_input();
    void flush_output();
    short master_state() const;
    bool inotify_pending() const;
    void set_open(bool open);
    void set_raw();
    void reset_terminal();
    void update_master_events();

    EventLoop& loop_;
    PortRouter& router_;
    std::filesystem::path link_;
    UniqueFd inotify_;
    EventLoop::Id inotify_watch_ = 0;
    UniqueFd master_;
    EventLoop::Id master_watch_ = 0;
    int wd_ = -1;
    std::string slave_;
    int count_ = 0;  // programs on the slave, as far as the events tell
    int absorb_ = 0; // open events still due for an open already followed
    bool open_ = false;
    bool throttled_ = false; // input left unread until the port has room
    OutBuffer out_;
};

// Points `link` at `target`, replacing whatever was there in one rename.
void replace_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

} // namespace sim
