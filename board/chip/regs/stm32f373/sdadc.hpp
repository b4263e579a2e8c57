// STM32F373 sigma-delta ADCs.
#pragma once
#include <cstddef>

#include "regs/reg.hpp"

namespace board::chip::stm32f373 {

// The accessors below lay this struct over the peripheral, so member order and size fix each
// register's address; the reserved words only hold the gaps open.
struct SdadcRegs {
    Reg32 CR1;
    Reg32 CR2;
    Reg32 ISR;
    Reg32 CLRISR;
    std::uint32_t reserved0;
    Reg32 JCHGR; // one bit a channel
    std::uint32_t reserved1[2];
    Reg32 CONFR[3]; // CONF0R to CONF2R
    std::uint32_t reserved2[5];
    Reg32 CONFCHR1; // channels 0-7, 2 bits a channel: its configuration
    Reg32 CONFCHR2; // channel 8
    std::uint32_t reserved3[6];
    Reg32 JDATAR;
    Reg32 RDATAR;
    std::uint32_t reserved4[2];
    Reg32 JDATA12R;
    Reg32 RDATA12R;
    Reg32 JDATA13R;
    Reg32 RDATA13R;
};
// Pins the register that follows each reserved gap, so a gap of the wrong size stops the build:
// five words precede JCHGR, hence 5 * 4 = 0x14.
static_assert(offsetof(SdadcRegs, JCHGR) == 0x14 && offsetof(SdadcRegs, CONFR) == 0x20 &&
              offsetof(SdadcRegs, CONFCHR1) == 0x40 && offsetof(SdadcRegs, JDATAR) == 0x60 &&
              offsetof(SdadcRegs, RDATA13R) == 0x7C);

inline constexpr unsigned kSdadcCr1RefvShift = 8; // 00 1.2 V, 01 1.8 V, 10 VDDA/2 ... 11 VDDA
// Sets both bits of the field, so OR-ing it in selects VDDA whatever was there; a smaller code
// needs the field cleared first.
inline constexpr std::uint32_t kSdadcCr1RefvVdda = 0b11u << kSdadcCr1RefvShift;
inline constexpr std::uint32_t kSdadcCr1Jdmaen = 1u << 16;
inline constexpr std::uint32_t kSdadcCr1Rdmaen = 1u << 17;
inline constexpr std::uint32_t kSdadcCr1Init = 1u << 31;
inline constexpr std::uint32_t kSdadcCr2Adon = 1u << 0;
inline constexpr unsigned kSdadcCr2CalibcntShift = 1;
inline constexpr std::uint32_t kSdadcCr2Startcalib = 1u << 4;
inline constexpr std::uint32_t kSdadcCr2Jswstart = 1u << 15;
inline constexpr unsigned kSdadcCr2RchShift = 16;
// Clear these four bits before OR-ing in a channel, or the old and new numbers mix: 1 over 2 would
// give 3.
inline constexpr std::uint32_t kSdadcCr2RchMask = 0xFu << kSdadcCr2RchShift;
inline constexpr std::uint32_t kSdadcCr2Rcont = 1u << 22;
inline constexpr std::uint32_t kSdadcCr2Rswstart = 1u << 23;
inline constexpr std::uint32_t kSdadcCr2Fast = 1u << 24;
inline constexpr std::uint32_t kSdadcIsrEocalf = 1u << 0;
inline constexpr std::uint32_t kSdadcIsrCalibip = 1u << 12;
inline constexpr std::uint32_t kSdadcIsrStabip = 1u << 15;
inline constexpr std::uint32_t kSdadcIsrInitrdy = 1u << 31;
// Sits at the same bit as the flag in ISR, but the clear goes through the separate CLRISR
// register.
inline constexpr std::uint32_t kSdadcClrisrEocalf = 1u << 0;
// CONFxR: differential (SE 00), gain 1 (GAIN 000), common mode VSSA (COMMON 00), no offset.
inline constexpr std::uint32_t kSdadcConfDifferentialGain1Vssa = 0;

// The blocks lie 0x400 apart, and the struct covers the first 0x80 bytes of each.
inline SdadcRegs& sdadc1() { return block_at<SdadcRegs>(0x40016000); }
inline SdadcRegs& sdadc2() { return block_at<SdadcRegs>(0x40016400); }
inline SdadcRegs& sdadc3() { return block_at<SdadcRegs>(0x40016800); }

} // namespace board::chip::stm32f373
