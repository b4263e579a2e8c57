/*
 * Models an SPI EEPROM whose contents may be backed by an image file. Bytes clocked in while
 * selected are decoded by their position; when chip select rises, a write with data becomes a
 * timed cycle, and the clock's event then moves the latched bytes into memory and the file. A bus
 * write thus reaches memory only when its cycle ends, unless cut_power lands it early. Other calls
 * shorten a write, drop power halfway through a cycle or replace the contents directly.
 */
#include "eeprom.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace sim {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& p) {
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + p.string());
}

} // namespace

// size - 1 serves as the address mask, so the size must be a power of two; so must the page size,
// which the wrap in exchange masks the same way.
Eeprom::Eeprom(EventQueue& clock, Nanos write_cycle, EepromGeometry geometry)
    : clock_(clock), write_cycle_(write_cycle), g_(geometry),
      address_mask_(static_cast<std::uint32_t>(geometry.size - 1)), memory_(geometry.size, 0xFF) {}

Eeprom::Eeprom(EventQueue& clock, const std::filesystem::path& image, Nanos write_cycle,
               EepromGeometry geometry)
    : Eeprom(clock, write_cycle, geometry) {
    fd_ = ::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) fail("cannot open EEPROM image", image);
    std::size_t have = 0;
    // pread may return less than asked, so the loop goes on from there; zero means the file ended,
    // and have is then its length.
    while (have < g_.size) {
        const ssize_t n =
            ::pread(fd_, memory_.data() + have, g_.size - have, static_cast<off_t>(have));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd_);
            errno = e;
            fail("cannot read EEPROM image", image);
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    // A new or short file becomes a whole blank image at once, so the file
    // is a complete chip from the first moment on.
    if (have < g_.size) {
        std::fill(memory_.begin() + static_cast<std::ptrdiff_t>(have), memory_.end(),
                  std::uint8_t{0xFF});
        persist(have, g_.size - have);
    }
}

Eeprom::~Eeprom() {
    clock_.forget(*this); // a write still in its cycle never completes
    if (fd_ >= 0) ::close(fd_);
}

// Copies a range of memory_ to the image, so callers change memory_ first. Without an image it
// does nothing.
void Eeprom::persist(std::size_t first, std::size_t length) {
    if (fd_ < 0) return;
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd_, memory_.data() + first + done, length - done,
                                   static_cast<off_t>(first + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "cannot write EEPROM image");
        }
        done += static_cast<std::size_t>(n);
    }
}

std::vector<std::uint8_t> Eeprom::read(std::uint32_t address, std::size_t length) const {
    std::vector<std::uint8_t> out(length);
    // Wraps at the chip's end: on 256 bytes, reading 4 from 254 gives 254, 255, 0 and 1.
    for (std::size_t i = 0; i < length; ++i) out[i] = memory_[(address + i) & address_mask_];
    return out;
}

// Changes memory at once, with no write enable, cycle or log entry.
void Eeprom::set_contents(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    address &= address_mask_;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs up to the end of the chip, then on from address 0.
        const std::size_t run = std::min(bytes.size() - i, g_.size - address);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), run, memory_.begin() + address);
        persist(address, run);
        i += run;
        address = 0;
    }
}

void Eeprom::fill(std::uint8_t value) {
    std::fill(memory_.begin(), memory_.end(), value);
    persist(0, g_.size);
}

std::uint8_t Eeprom::status() const {
    return static_cast<std::uint8_t>((busy() ? kStatusBusy : 0) |
                                     (write_enabled_ ? kStatusWriteEnabled : 0));
}

void Eeprom::select(bool active) {
    if (!powered_) return;
    if (active) {
        if (!selected_) {
            selected_ = true;
            command_ = Command::none;
            count_ = 0;
            address_ = 0;
            latch_.clear();
        }
        return;
    }
    if (!selected_) return;
    selected_ = false;
    // The latch commands and a write act on the rising edge, and only after
    // whole commands.
    switch (command_) {
    case Command::write_enable:
        if (count_ == 1) write_enabled_ = true;
        break;
    case Command::write_disable:
        if (count_ == 1) write_enabled_ = false;
        break;
    case Command::write:
        // With no data byte after the address no cycle starts, and the write enable stays set.
        if (!latch_.empty()) start_cycle();
        break;
    default: break;
    }
    command_ = Command::none;
    latch_.clear();
}

std::uint8_t Eeprom::exchange(std::uint8_t mosi) {
    if (!powered_ || !selected_) return 0xFF;
    const std::size_t index = count_++;
    if (index == 0) {
        switch (mosi) {
        case kWriteEnable: command_ = Command::write_enable; break;
        case kWriteDisable: command_ = Command::write_disable; break;
        case kReadStatus: command_ = Command::read_status; break;
        case kRead: command_ = Command::read; break;
        case kWrite: command_ = write_enabled_ ? Command::write : Command::ignored; break;
        default: command_ = Command::ignored; break;
        }
        // In its write cycle the chip listens to status reads only.
        if (busy() && command_ != Command::read_status) command_ = Command::ignored;
        return 0xFF;
    }
    switch (command_) {
    // Taken afresh for each byte, so one long selection can poll until the cycle ends.
    case Command::read_status: return status();
    case Command::read:
    case Command::write:
        // Index 0 was the command: with two address bytes, 1 and 2 build the address and data
        // begins at 3.
        if (index <= static_cast<std::size_t>(g_.address_bytes)) {
            address_ =
                ((address_ << 8) | mosi) & address_mask_; // bits above the chip's address fall away
            return 0xFF;
        }
        if (command_ == Command::read) {
            const std::uint8_t out = memory_[address_];
            address_ = (address_ + 1) & address_mask_; // a read runs on across pages
            return out;
        }
        // Bytes beyond a page are kept too, in order, so at landing a later one overwrites an
        // earlier one at its offset. With 32-byte pages, address 0x3F latches offset 31 and is
        // followed by 0x20.
        latch_.emplace_back(static_cast<std::uint16_t>(address_ % g_.page_size), mosi);
        // A write stays in its page: the offset wraps, the page does not change.
        address_ = (address_ & ~static_cast<std::uint32_t>(g_.page_size - 1)) |
                   ((address_ + 1) & (g_.page_size - 1));
        if (watch_) watch_(static_cast<std::uint16_t>(address_ / g_.page_size), latch_.size());
        return 0xFF;
    default: return 0xFF;
    }
}

void Eeprom::start_cycle() {
    ++writes_started_;
    Cycle c{static_cast<std::uint16_t>(address_ / g_.page_size), std::move(latch_), 0};
    // land counts the bytes that will reach memory: a failed write lands none, a torn one at most
    // *tear_. Either fault is used up here.
    c.land = c.data.size();
    if (fail_at_ && *fail_at_ == writes_started_) {
        c.land = 0;
        fail_at_.reset();
    }
    if (tear_) {
        c.land = std::min(c.land, *tear_);
        tear_.reset();
    }
    cycle_ = std::move(c);
    latch_ = {};
    // The event argument packs this number above one bit for the kind, so generation 5 gives 10 or
    // 11. power_off moves it on, which makes events of an abandoned cycle stale.
    ++generation_;
    if (drop_power_in_next_) {
        drop_power_in_next_ = false;
        clock_.schedule_in(write_cycle_ / 2, *this, generation_ << 1 | kPowerDrop);
    }
    clock_.schedule_in(write_cycle_, *this, generation_ << 1 | kCycleEnd);
}

void Eeprom::on_event(std::uint64_t arg) {
    if ((arg >> 1) != generation_ || !cycle_) return;
    if ((arg & 1) == kPowerDrop) {
        power_off();
        return;
    }
    const Cycle& c = *cycle_;
    const std::size_t base = static_cast<std::size_t>(c.page) * g_.page_size;
    for (std::size_t i = 0; i < c.land; ++i) memory_[base + c.data[i].first] = c.data[i].second;
    persist(base, g_.page_size);
    log_.push_back(PageWrite{c.page, clock_.now(), c.data.size(), c.land});
    cycle_.reset();
    // Each completed cycle uses up the write enable, even one that landed nothing, so the next
    // write needs a new one.
    write_enabled_ = false;
}

void Eeprom::fail_write(unsigned n) {
    // start_cycle counts before it compares, so 1 means the very next cycle; after 4 writes, 2
    // picks the sixth. Zero arms nothing.
    if (n != 0) fail_at_ = writes_started_ + n;
}

void Eeprom::tear_next_write(std::size_t k) { tear_ = k; }

void Eeprom::lose_power_in_next_write() { drop_power_in_next_ = true; }

// Memory and any armed faults survive; a cycle under way and bytes still in the latch are lost.
void Eeprom::power_off() {
    powered_ = false;
    cycle_.reset();
    ++generation_;
    selected_ = false;
    write_enabled_ = false;
    command_ = Command::none;
    count_ = 0;
    latch_.clear();
}

void Eeprom::cut_power(bool partial) {
    // Lands the bytes clocked in so far, without waiting for deselect or a cycle. It must precede
    // power_off, which clears the command and the latch.
    if (partial && command_ == Command::write && !latch_.empty()) {
        const std::size_t base = (address_ / g_.page_size) * g_.page_size;
        for (const auto& [offset, byte] : latch_) memory_[base + offset] = byte;
        persist(base, g_.page_size);
    }
    power_off();
}

void Eeprom::power_on() {
    // The chip wakes deselected: it needs a fresh falling edge of chip select.
    powered_ = true;
}

} // namespace sim
