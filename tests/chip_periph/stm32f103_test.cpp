// The pod5x watchdog on the STM32F103's window watchdog, and the core's reset request.
#include <gtest/gtest.h>

#include "periph/shared/system_core.hpp"
#include "periph/stm32f103/window_watchdog.hpp"
#include "register_fields.hpp"

namespace {

using namespace board::chip::stm32f103;
using chip_test::HandlerCount;

struct WatchdogRig {
    WwdgRegs regs{0x7F, 0x7F, 0}; // the reset values
    board::chip::Reg32 csr = 0;
    WindowWatchdog dog{regs, csr};
    board::Watchdog& seam() { return dog; }
};

TEST(WindowWatchdog, StartSetsPrescaler8TheOpenWindowAndTheEarlyWarning) {
    WatchdogRig rig;
    rig.seam().start(0x7F);
    EXPECT_EQ(rig.regs.CFR, kWwdgCfrEwi | (3u << 7) | 0x7Fu);
    EXPECT_EQ(rig.regs.CR, kWwdgCrWdga | 0x7Fu);
    EXPECT_EQ(rig.seam().counter(), 0x7F);
}

TEST(WindowWatchdog, ReloadBeforeTheStartDoesNotStartIt) {
    WatchdogRig rig;
    rig.seam().reload(0x70);
    EXPECT_EQ(rig.regs.CR, 0x7Fu);
    rig.seam().start(0); // bit 6 clear: the chip resets at once
    EXPECT_EQ(rig.regs.CR, kWwdgCrWdga);
    rig.seam().reload(0xF5);
    EXPECT_EQ(rig.regs.CR, kWwdgCrWdga | 0x75u) << "seven counter bits";
}

TEST(WindowWatchdog, ResetFlagIsReadThenRemoved) {
    WatchdogRig rig;
    rig.csr = kRccCsrWwdgrstf;
    EXPECT_TRUE(rig.seam().take_reset_flag());
    EXPECT_NE(rig.csr & kRccCsrRmvf, 0u);
    rig.csr = 0;
    EXPECT_FALSE(rig.seam().take_reset_flag());
}

TEST(WindowWatchdog, EarlyWarningClearsItsFlagBeforeTheHandler) {
    WatchdogRig rig;
    HandlerCount count;
    rig.seam().attach_early_warning(&HandlerCount::handler, &count);
    rig.regs.SR = kWwdgSrEwif;
    rig.dog.irq();
    EXPECT_EQ(rig.regs.SR, 0u);
    EXPECT_EQ(count.calls, 1);
}

// The reset request keeps the interrupt priority grouping and replaces the
// key the register reads back (VECTKEYSTAT) with the one it takes.
TEST(CortexSystemCore, ResetRequestKeepsThePriorityGroupingOnly) {
    using board::chip::CortexSystemCore;
    EXPECT_EQ(CortexSystemCore::reset_request(0xFA050500u), 0x05FA0504u);
    EXPECT_EQ(CortexSystemCore::reset_request(0xFA058001u), 0x05FA0004u);
}

} // namespace
