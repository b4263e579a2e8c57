// The chip's core beyond its peripherals as a host machine answers it: the
// system memory holds the bootloader's vector and version byte (every other
// address reads erased), the last word of RAM keeps what the image writes
// there, and the reset request and a call into the bootloader are told to
// the machine, after which the MCU halts. A call anywhere else halts it too.
#pragma once
#include <cstdint>
#include <functional>

#include "board/host/ctl_host.hpp"
#include "board/system.hpp"

namespace board::host {

struct SystemLayout {
    std::uint32_t bootloader_vector;  // where the bootloader's entry is read
    std::uint32_t bootloader_entry;   // the entry found there
    std::uint32_t bootloader_version; // where its version byte is read
    std::uint8_t version;
    std::uint32_t last_ram_word;
};

class SystemModel final : public SystemCore {
  public:
    SystemModel(HostCtl& ctl, const SystemLayout& layout, std::function<void()> on_reset,
                std::function<void()> on_bootloader)
        : ctl_(ctl), layout_(layout), on_reset_(std::move(on_reset)),
          on_bootloader_(std::move(on_bootloader)) {}

    std::uint32_t last_ram_word() const { return last_ram_word_; }

  private:
    std::uint32_t do_read_word(std::uint32_t address) override;
    std::uint8_t do_read_byte(std::uint32_t address) override;
    void do_write_word(std::uint32_t address, std::uint32_t value) override;
    void do_system_reset() override;
    void do_call(std::uint32_t address) override;

    HostCtl& ctl_;
    SystemLayout layout_;
    std::function<void()> on_reset_, on_bootloader_;
    std::uint32_t last_ram_word_ = 0xFFFFFFFF;
};

} // namespace board::host
