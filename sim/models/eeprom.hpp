// An SPI EEPROM on a controller board, optionally backed by a file that holds
// the chip's whole image, so what the chip has written survives a power cycle
// of the simulator. Its geometry is the chip's: the four-channel controller's
// holds 128 KB in 512 pages of 256 bytes with 24-bit addresses (the
// default); the three-channel controller's 128 bytes in pages of 16 with an
// 8-bit address.
//
// Commands: write enable 0x06, write disable 0x04, read status 0x05 (bit 0
// write in progress, bit 1 write-enable latch), read 0x03 and write 0x02, the
// last two followed by the byte address, most significant byte first.
// A write needs the latch, wraps within its page, starts when chip select
// rises, and lands only when the chip completes it a write cycle later;
// until then the chip answers nothing but status reads.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "board/host/spi_model.hpp"
#include "sim/event_queue.hpp"

namespace sim {

struct EepromGeometry {
    std::size_t size;      // a power of two
    std::size_t page_size; // a power of two
    int address_bytes;
};

class Eeprom final : public board::host::SpiDevice, private EventHandler {
  public:
    static constexpr std::size_t kPageSize = 256;
    static constexpr std::size_t kPages = 512;
    static constexpr std::size_t kSize = kPageSize * kPages;
    static constexpr EepromGeometry k128KiB{kSize, kPageSize, 3};
    static constexpr Nanos kDefaultWriteCycle = 5 * kMillisecond;

    static constexpr std::uint8_t kWriteEnable = 0x06;
    static constexpr std::uint8_t kWriteDisable = 0x04;
    static constexpr std::uint8_t kReadStatus = 0x05;
    static constexpr std::uint8_t kRead = 0x03;
    static constexpr std::uint8_t kWrite = 0x02;
    static constexpr std::uint8_t kStatusBusy = 0x01;
    static constexpr std::uint8_t kStatusWriteEnabled = 0x02;

    // A chip held only in memory, blank (all 0xFF).
    explicit Eeprom(EventQueue& clock, Nanos write_cycle = kDefaultWriteCycle,
                    EepromGeometry geometry = k128KiB);
    // A chip whose contents live in `image`: read from it when it exists
    // (a short file is completed with 0xFF), created blank when it does not.
    // Throws std::system_error when the file cannot be used.
    Eeprom(EventQueue& clock, const std::filesystem::path& image,
           Nanos write_cycle = kDefaultWriteCycle, EepromGeometry geometry = k128KiB);
    ~Eeprom();
    Eeprom(const Eeprom&) = delete;
    Eeprom& operator=(const Eeprom&) = delete;

    // The bus side.
    void select(bool active) override;
    std::uint8_t exchange(std::uint8_t mosi) override;

    // What the chip holds now (a write still in its cycle is not there yet).
    std::span<const std::uint8_t> contents() const { return memory_; }
    std::size_t size() const { return g_.size; }
    std::size_t page_size() const { return g_.page_size; }
    std::vector<std::uint8_t> read(std::uint32_t address, std::size_t length) const;
    // Sets bytes as a programmer would, straight through to the image file.
    void set_contents(std::uint32_t address, std::span<const std::uint8_t> bytes);
    void fill(std::uint8_t value);

    bool busy() const { return cycle_.has_value(); }
    bool write_enabled() const { return write_enabled_; }
    std::uint8_t status() const;

    // Every write cycle the chip has finished, in order.
    struct PageWrite {
        std::uint16_t page;
        Nanos time;             // virtual time the cycle ended
        std::size_t bytes_sent; // data bytes the firmware clocked in
        std::size_t bytes_landed;
    };
    const std::vector<PageWrite>& write_log() const { return log_; }
    std::size_t writes_completed() const { return log_.size(); }

    // Faults. `n` counts write cycles from now (1: the next one); the cycle
    // still runs its full time, so the firmware cannot tell.
    void fail_write(unsigned n);
    // Only the first `k` data bytes of the next write land.
    void tear_next_write(std::size_t k);
    // Power drops half-way through the next write cycle: that write is lost
    // and the chip stays dark until power_on().
    void lose_power_in_next_write();
    // Power off now: a write in its cycle is lost, the latch and any command
    // under way are forgotten, the bus reads 0xFF.
    void power_off();
    void power_on();
    bool powered() const { return powered_; }

    // Called after every data byte a write command clocks in, with the page
    // and how many data bytes the command has carried so far; the watcher
    // may cut the power there.
    using WriteByteWatch = std::function<void(std::uint16_t page, std::size_t latched)>;
    void watch_write_bytes(WriteByteWatch watch) { watch_ = std::move(watch); }
    // The power fails now, the way a chip may fail in the middle of a page:
    // with `partial` the data bytes clocked in so far are programmed over the
    // old page (half written), without it the old page stays whole. Then the
    // chip is dark as after power_off().
    void cut_power(bool partial);

  private:
    enum class Command : std::uint8_t {
        none,
        write_enable,
        write_disable,
        read_status,
        read,
        write,
        ignored
    };
    struct Cycle {
        std::uint16_t page;
        std::vector<std::pair<std::uint16_t, std::uint8_t>> data; // (offset in page, byte) as sent
        std::size_t land; // how many of them reach the cells
    };
    enum Event : std::uint64_t { kCycleEnd = 0, kPowerDrop = 1 };

    void on_event(std::uint64_t arg) override;
    void start_cycle();
    void persist(std::size_t first, std::size_t length);

    EventQueue& clock_;
    Nanos write_cycle_;
    EepromGeometry g_;
    std::uint32_t address_mask_;
    std::vector<std::uint8_t> memory_;
    int fd_ = -1;

    bool powered_ = true;
    bool selected_ = false;
    bool write_enabled_ = false;
    Command command_ = Command::none;
    std::size_t count_ = 0; // bytes since chip select fell
    std::uint32_t address_ = 0;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> latch_;

    std::optional<Cycle> cycle_;
    std::uint64_t generation_ = 0; // tags events; a stale one finds a newer generation
    unsigned writes_started_ = 0;
    std::optional<unsigned> fail_at_;
    std::optional<std::size_t> tear_;
    bool drop_power_in_next_ = false;
    std::vector<PageWrite> log_;
    WriteByteWatch watch_;
};

} // namespace sim
