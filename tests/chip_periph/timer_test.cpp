// The timer seams on a general-purpose timer block: the update timer's
// registers and its interrupt, the PWM channels' fields.
#include <gtest/gtest.h>

#include "periph/shared/pwm_timer.hpp"
#include "periph/shared/update_timer.hpp"
#include "register_fields.hpp"

namespace {

using board::chip::TimerRegs;
using chip_test::field;
using chip_test::HandlerCount;

TEST(UpdateTimer, StartLoadsPrescalerAndPeriodAndRunsWithTheUpdateInterrupt) {
    TimerRegs regs{};
    board::chip::UpdateTimer timer(regs);
    board::Timer& seam = timer;
    seam.start(60'000'000, 5, 400);
    EXPECT_EQ(regs.PSC, 5u);
    EXPECT_EQ(regs.ARR, 400u);
    EXPECT_EQ(regs.EGR, 1u) << "the prescaler is buffered: an update loads it";
    EXPECT_EQ(regs.DIER, 1u);
    EXPECT_EQ(regs.CR1 & 0x81u, 1u) << "counting, without auto-reload preload";
    EXPECT_EQ(regs.SR & 1u, 0u) << "the update from loading is not a period";
    seam.set_period(99);
    EXPECT_EQ(regs.ARR, 99u);
}

TEST(UpdateTimer, InterruptClearsTheFlagAndCallsTheHandlerOnlyOnAnUpdate) {
    TimerRegs regs{};
    board::chip::UpdateTimer timer(regs);
    HandlerCount count;
    static_cast<board::Timer&>(timer).attach_irq(&HandlerCount::handler, &count);

    regs.SR = 0x2; // a compare flag, no update
    timer.irq();
    EXPECT_EQ(count.calls, 0);

    regs.SR = 0x3;
    timer.irq();
    EXPECT_EQ(count.calls, 1);
    // rc_w0 flags: the write holds 0 at the update flag and 1 everywhere else.
    EXPECT_EQ(regs.SR, ~1u);
}

TEST(UpdateTimer, WithholdsNothingOnTheChip) {
    TimerRegs regs{};
    board::chip::UpdateTimer timer(regs);
    board::Timer& seam = timer;
    seam.start(1, 0, 10);
    seam.suspend_until_kick();
    seam.skip(5);
    EXPECT_EQ(seam.take_withheld(), 0u);
    EXPECT_EQ(regs.DIER, 1u);
}

TEST(ChipPwmTimer, ChannelsGetPwmMode1TheirPolarityAndPreloadInTheirOwnFields) {
    TimerRegs regs{};
    board::chip::ChipPwmTimer pwm(regs);
    board::PwmTimer& seam = pwm;
    // Four channels on one time base, 2 and 4 active low.
    for (std::uint8_t ch = 1; ch <= 4; ++ch) {
        seam.start({120'000'000, 5, 39, ch, ch == 1 || ch == 3, true});
        seam.set_compare(ch, static_cast<std::uint16_t>(20 + ch));
    }
    EXPECT_EQ(regs.CCMR[0], 0x6868u);
    EXPECT_EQ(regs.CCMR[1], 0x6868u);
    EXPECT_EQ(regs.CCER, 0x3131u);
    for (unsigned ch = 0; ch < 4; ++ch) EXPECT_EQ(regs.CCR[ch], 21u + ch);
    EXPECT_EQ(regs.PSC, 5u);
    EXPECT_EQ(regs.ARR, 39u);
    EXPECT_EQ(regs.CR1 & 1u, 1u);
}

TEST(ChipPwmTimer, RestartingAChannelReplacesOnlyItsOwnSettings) {
    TimerRegs regs{};
    board::chip::ChipPwmTimer pwm(regs);
    board::PwmTimer& seam = pwm;
    seam.start({72'000'000, 20, 99, 3, false, true});
    seam.start({72'000'000, 20, 99, 4, true, false});
    seam.start({72'000'000, 20, 99, 3, true, false});
    EXPECT_EQ(field(regs.CCMR[1], 0, 8), 0x60u);
    EXPECT_EQ(field(regs.CCMR[1], 1, 8), 0x60u);
    EXPECT_EQ(field(regs.CCER, 2, 4), 0x1u);
    EXPECT_EQ(field(regs.CCER, 3, 4), 0x1u);
    EXPECT_EQ(regs.CCMR[0], 0u);
}

} // namespace
