// STM32F2 USB on-the-go cores (OTG_FS with 4 endpoints, OTG_HS with 6), as a
// device. Offsets from the core's base; the endpoint blocks are 0x20 apart,
// each endpoint's FIFO window 0x1000.
#pragma once
#include <cstddef>

#include "regs/reg.hpp"

namespace board::chip::stm32f2 {

struct OtgInEndpointRegs {
    Reg32 DIEPCTL;
    std::uint32_t reserved0;
    Reg32 DIEPINT;
    std::uint32_t reserved1;
    Reg32 DIEPTSIZ;
    Reg32 DIEPDMA;
    Reg32 DTXFSTS;
    std::uint32_t reserved2;
};

struct OtgOutEndpointRegs {
    Reg32 DOEPCTL;
    std::uint32_t reserved0;
    Reg32 DOEPINT;
    std::uint32_t reserved1;
    Reg32 DOEPTSIZ;
    Reg32 DOEPDMA;
    std::uint32_t reserved2[2];
};

struct OtgRegs {
    Reg32 GOTGCTL; // 0x000
    Reg32 GOTGINT;
    Reg32 GAHBCFG;
    Reg32 GUSBCFG;
    Reg32 GRSTCTL;
    Reg32 GINTSTS;
    Reg32 GINTMSK;
    Reg32 GRXSTSR;
    Reg32 GRXSTSP; // 0x020
    Reg32 GRXFSIZ;
    Reg32 DIEPTXF0; // GNPTXFSIZ in host mode
    Reg32 GNPTXSTS;
    std::uint32_t reserved0[2];
    Reg32 GCCFG; // 0x038
    Reg32 CID;
    std::uint32_t reserved1[48];
    Reg32 HPTXFSIZ;    // 0x100
    Reg32 DIEPTXF[15]; // DIEPTXF1 at 0x104
    std::uint32_t reserved2[432];
    Reg32 DCFG; // 0x800
    Reg32 DCTL;
    Reg32 DSTS;
    std::uint32_t reserved3;
    Reg32 DIEPMSK; // 0x810
    Reg32 DOEPMSK;
    Reg32 DAINT;
    Reg32 DAINTMSK;
    std::uint32_t reserved4[2];
    Reg32 DVBUSDIS; // 0x828
    Reg32 DVBUSPULSE;
    Reg32 DTHRCTL;
    Reg32 DIEPEMPMSK; // 0x834
    std::uint32_t reserved5[50];
    OtgInEndpointRegs IN[16];   // 0x900
    OtgOutEndpointRegs OUT[16]; // 0xB00
    std::uint32_t reserved6[64];
    Reg32 PCGCCTL; // 0xE00
    std::uint32_t reserved7[127];
    Reg32 FIFO[16][1024]; // 0x1000: endpoint n's push (IN) and the shared pop (OUT) window
};
static_assert(offsetof(OtgRegs, GCCFG) == 0x038 && offsetof(OtgRegs, DIEPTXF) == 0x104 &&
              offsetof(OtgRegs, DCFG) == 0x800 && offsetof(OtgRegs, DIEPEMPMSK) == 0x834 &&
              offsetof(OtgRegs, IN) == 0x900 && offsetof(OtgRegs, OUT) == 0xB00 &&
              offsetof(OtgRegs, PCGCCTL) == 0xE00 && offsetof(OtgRegs, FIFO) == 0x1000);

// GAHBCFG
inline constexpr std::uint32_t kOtgGahbcfgGint = 1u << 0;
// GUSBCFG
inline constexpr std::uint32_t kOtgGusbcfgPhysel = 1u << 6;
inline constexpr unsigned kOtgGusbcfgTrdtShift = 10;
inline constexpr std::uint32_t kOtgGusbcfgTrdtMask = 0xFu << kOtgGusbcfgTrdtShift;
inline constexpr std::uint32_t kOtgGusbcfgFdmod = 1u << 30;
// GRSTCTL
inline constexpr std::uint32_t kOtgGrstctlCsrst = 1u << 0;
inline constexpr std::uint32_t kOtgGrstctlRxfflsh = 1u << 4;
inline constexpr std::uint32_t kOtgGrstctlTxfflsh = 1u << 5;
inline constexpr unsigned kOtgGrstctlTxfnumShift = 6;
inline constexpr std::uint32_t kOtgGrstctlTxfnumAll = 0x10u << kOtgGrstctlTxfnumShift;
inline constexpr std::uint32_t kOtgGrstctlAhbidl = 1u << 31;
// GINTSTS / GINTMSK
inline constexpr std::uint32_t kOtgGintSof = 1u << 3;
inline constexpr std::uint32_t kOtgGintRxflvl = 1u << 4;
inline constexpr std::uint32_t kOtgGintUsbsusp = 1u << 11;
inline constexpr std::uint32_t kOtgGintUsbrst = 1u << 12;
inline constexpr std::uint32_t kOtgGintEnumdne = 1u << 13;
inline constexpr std::uint32_t kOtgGintIepint = 1u << 18;
inline constexpr std::uint32_t kOtgGintOepint = 1u << 19;
inline constexpr std::uint32_t kOtgGintSrqint = 1u << 30;
inline constexpr std::uint32_t kOtgGintWkupint = 1u << 31;
// GRXSTSP
inline constexpr std::uint32_t kOtgRxstsEpnumMask = 0xFu;
inline constexpr unsigned kOtgRxstsBcntShift = 4;
inline constexpr std::uint32_t kOtgRxstsBcntMask = 0x7FFu;
inline constexpr unsigned kOtgRxstsPktstsShift = 17;
inline constexpr std::uint32_t kOtgPktstsOutData = 2;
inline constexpr std::uint32_t kOtgPktstsSetupData = 6;
// GCCFG
inline constexpr std::uint32_t kOtgGccfgPwrdwn = 1u << 16;
inline constexpr std::uint32_t kOtgGccfgVbusbsen = 1u << 19;
// DCFG
inline constexpr std::uint32_t kOtgDcfgDspdFull = 0b11u;
inline constexpr unsigned kOtgDcfgDadShift = 4;
inline constexpr std::uint32_t kOtgDcfgDadMask = 0x7Fu << kOtgDcfgDadShift;
// DCTL
inline constexpr std::uint32_t kOtgDctlSdis = 1u << 1;
inline constexpr std::uint32_t kOtgDctlCginak = 1u << 8;
// DIEPMSK / DOEPMSK, DIEPINT / DOEPINT
inline constexpr std::uint32_t kOtgEpintXfrc = 1u << 0;
inline constexpr std::uint32_t kOtgEpintEpdisd = 1u << 1;
inline constexpr std::uint32_t kOtgEpintStup = 1u << 3; // OUT endpoints
inline constexpr std::uint32_t kOtgEpintToc = 1u << 3;  // IN endpoints
// DIEPCTL / DOEPCTL
inline constexpr std::uint32_t kOtgEpctlMpsizMask = 0x7FFu;
inline constexpr std::uint32_t kOtgEpctlUsbaep = 1u << 15;
inline constexpr unsigned kOtgEpctlEptypShift = 18;
inline constexpr std::uint32_t kOtgEpctlStall = 1u << 21;
inline constexpr unsigned kOtgEpctlTxfnumShift = 22;
inline constexpr std::uint32_t kOtgEpctlCnak = 1u << 26;
inline constexpr std::uint32_t kOtgEpctlSnak = 1u << 27;
inline constexpr std::uint32_t kOtgEpctlSd0pid = 1u << 28;
inline constexpr std::uint32_t kOtgEpctlEpdis = 1u << 30;
inline constexpr std::uint32_t kOtgEpctlEpena = 1u << 31;
// DIEPTSIZ / DOEPTSIZ
inline constexpr unsigned kOtgTsizPktcntShift = 19;
inline constexpr unsigned kOtgTsizStupcntShift = 29;
inline constexpr std::uint32_t kOtgTsizXfrsizMask = 0x7FFFFu;

inline OtgRegs& otg_fs() { return block_at<OtgRegs>(0x50000000); }
inline OtgRegs& otg_hs() { return block_at<OtgRegs>(0x40040000); }

} // namespace board::chip::stm32f2
