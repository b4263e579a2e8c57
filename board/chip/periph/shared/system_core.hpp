// The SystemCore seam on a Cortex-M core: plain loads and stores, the reset
// request through the application interrupt and reset control register, and
// a call to an address outside the image.
#pragma once
#include "board/system.hpp"
#include "regs/reg.hpp"

namespace board::chip {

class CortexSystemCore final : public SystemCore {
  public:
    static constexpr std::uint32_t kVectKey = 0x05FAu << 16;
    static constexpr std::uint32_t kPriorityGroupMask = 0x7u << 8;
    static constexpr std::uint32_t kSysResetReq = 1u << 2;

    // `aircr`: SCB_AIRCR (0xE000ED0C).
    explicit CortexSystemCore(Reg32& aircr) : aircr_(aircr) {}

    // What system_reset writes, the priority grouping of `aircr_now` kept.
    static constexpr std::uint32_t reset_request(std::uint32_t aircr_now) {
        return kVectKey | (aircr_now & kPriorityGroupMask) | kSysResetReq;
    }

  private:
    std::uint32_t do_read_word(std::uint32_t address) override;
    std::uint8_t do_read_byte(std::uint32_t address) override;
    void do_write_word(std::uint32_t address, std::uint32_t value) override;
    [[noreturn]] void do_system_reset() override;
    void do_call(std::uint32_t address) override;

    Reg32& aircr_;
};

} // namespace board::chip
