// One host port with all the ways a host reaches it (its pseudo-terminal and,
// if asked for, its TCP socket). The router counts the hosts: the port is
// open while at least one transport has a host on it, and the HostPort hears
// one host_opened / host_closed per change. Device output goes to every
// connected transport; input from any of them goes to the device, in the
// order it was read.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bridges/host_port.hpp"
#include "bridges/transcript.hpp"
#include "sim/event_queue.hpp"

namespace sim {

class PortRouter;

// One way for hosts to reach a port.
class Transport {
  public:
    virtual ~Transport() = default;
    // Device → host. Called only while this transport has a host.
    virtual void send(std::span<const std::uint8_t> bytes) = 0;
    // Device gone: hang up the host (it sees EOF/HUP) and accept no new one.
    virtual void detach() = 0;
    // Device back: accept hosts again.
    virtual void attach() = 0;
    // Where a host finds it: a path, an address.
    virtual std::string where() const = 0;
    // The port has room for input again after input_room() was 0: a
    // transport that stopped reading its host reads again.
    virtual void resume_input() {}
};

class PortRouter final : public HostPortListener {
  public:
    using WallClock = std::function<WallNanos()>;

    PortRouter(HostPort& port, const EventQueue& clock, Transcript* transcript, WallClock wall);
    ~PortRouter();
    PortRouter(const PortRouter&) = delete;
    PortRouter& operator=(const PortRouter&) = delete;

    HostPort& port() { return port_; }
    void add_transport(Transport& t) { transports_.push_back(Connection{&t, false}); }
    const std::vector<Transport*> transports() const;
    bool open() const { return hosts_ > 0; }
    bool attached() const { return attached_; }
    // Called after every change of open(); qvsim re-paces on it.
    void on_open_change(std::function<void()> f) { open_change_ = std::move(f); }
    // Called when a host has sent bytes to the device; qvsim then expects a
    // reply and paces finely for a while.
    void on_host_bytes(std::function<void()> f) { host_bytes_ = std::move(f); }

    // From the transports.
    // The port hears of a first open only `delay` after it: a USB host's
    // driver raises DTR a moment after a program opened the port, and without
    // that moment a program that flushes its input right after opening
    // (pyserial does) could lose the device's greeting to a race. What the
    // program writes meanwhile is held and reaches the port right after the
    // open, as a host's driver holds it until the line state is set.
    void set_open_delay(WallNanos delay) { open_delay_ = delay; }
    // Tells the port about an open whose moment has passed; returns how long
    // until the next one is due (nullopt: none pending).
    std::optional<WallNanos> run_due(WallNanos wall);

    // How many more bytes the port takes from its hosts now. While it is 0
    // the transports leave their hosts' bytes unread in the kernel (the
    // writer blocks, as on a real line); resume_input() tells them when to
    // go on.
    std::size_t input_room() const;
    // Called by qvsim after each step of the world.
    void resume_if_room();
    // At most this much host input waits for a serial line: about 300 ms of
    // bytes at 57600 baud, 8N2 (5236 bytes a second).
    static constexpr std::size_t kUsartBacklog = 1571;
    // A USB port moves bytes as fast as the device arms its endpoint; this
    // much may wait for a device that reads slowly.
    static constexpr std::size_t kUsbBacklog = 4096;

    void host_connected(Transport& t);
    void host_disconnected(Transport& t);
    void host_bytes(std::span<const std::uint8_t> bytes);
    // A host that was held back has left: what it wrote and the port has
    // not delivered yet goes with it.
    void drop_waiting_input();
    // A host that wrote faster than the line has left, and `read_rest` reads
    // what it left unread (returning 0 or less when nothing is left): only
    // the end of the line it was writing still goes on, so that the next
    // host's first line reaches the device as a line of its own; the rest,
    // and what of it still waits for the line, goes with it (its answers
    // would fill the device's output ahead of the next host's).
    void writer_left(const std::function<long(std::uint8_t* buf, std::size_t size)>& read_rest);

    // From the device (HostPortListener).
    void from_device(std::span<const std::uint8_t> bytes) override;
    void device_detached() override;
    void device_attached() override;

  private:
    struct Connection {
        Transport* transport;
        bool host;
    };
    Connection* find(Transport& t);
    void pass_to_device(std::span<const std::uint8_t> bytes);

    HostPort& port_;
    const EventQueue& clock_;
    Transcript* transcript_;
    WallClock wall_;
    std::vector<Connection> transports_;
    int hosts_ = 0;
    WallNanos open_delay_ = 0;
    std::optional<WallNanos> open_due_; // the port is not told of the open before this
    std::vector<std::uint8_t> held_;    // written by the host before open_due_
    bool attached_ = true;
    bool detaching_ = false;
    std::function<void()> open_change_;
    std::function<void()> host_bytes_;
};

} // namespace sim
