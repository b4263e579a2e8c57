// The timer seams on general-purpose timer blocks: the stepper clock's time
// base and update counter, its compare interrupt, the PWM channels' fields.
#include <gtest/gtest.h>

#include "periph/shared/pwm_timer.hpp"
#include "periph/shared/update_timer.hpp"
#include "register_fields.hpp"

namespace {

using board::chip::TimerRegs;
using chip_test::field;
using chip_test::HandlerCount;

// Both register blocks are plain zeroed memory, so each check reads what the driver last wrote.
// DIER is preset to 0x2 to show that start clears a compare interrupt left enabled.
TEST(UpdateTimer, StartRunsTheTimeBaseIntoTheUpdateCounterWithTheCompareOff) {
    TimerRegs base{}, counter{};
    counter.DIER = 0x2;
    board::chip::UpdateTimer timer(base, counter, 2);
    board::Timer& seam = timer;
    seam.start(60'000'000, 5, 400);
    EXPECT_EQ(base.PSC, 5u);
    EXPECT_EQ(base.ARR, 400u);
    EXPECT_EQ(base.EGR, 1u) << "the prescaler is buffered: an update loads it";
    EXPECT_EQ(base.DIER, 0u) << "the time base itself never interrupts";
    // Field 1 of width 4 covers bits 4 to 7; the 0x7 mask keeps the three trigger output bits and
    // drops bit 7.
    EXPECT_EQ(field(base.CR2, 1, 4) & 0x7u, 0b010u) << "the update event is the trigger output";
    EXPECT_EQ(base.CR1 & 0x81u, 1u) << "counting, without auto-reload preload";
    EXPECT_EQ(base.SR & 1u, 0u) << "the update from loading is not a period";

    EXPECT_EQ(counter.SMCR & 0x7u, 0b111u) << "external clock mode 1";
    // The expected 2 is the constructor's third argument. A wrong number would leave the counter
    // listening to another timer, and it would not count this time base's periods.
    EXPECT_EQ(field(counter.SMCR, 1, 4) & 0x7u, 2u) << "on the time base's trigger";
    EXPECT_EQ(counter.ARR, 0xFFFF'FFFFu) << "the full 32-bit range";
    EXPECT_EQ(counter.EGR, 1u) << "the count starts from 0";
    EXPECT_EQ(counter.DIER, 0u) << "no compare asked for";
    EXPECT_EQ(counter.CCER, 0u) << "the compare drives no pin";
    EXPECT_EQ(counter.CR1 & 1u, 1u);

    seam.set_period(99);
    EXPECT_EQ(base.ARR, 99u);
    // The test plays the hardware here: update_count must read the counter block, not the time
    // base.
    counter.CNT = 1234;
    EXPECT_EQ(seam.update_count(), 1234u);
}

TEST(UpdateTimer, TheCompareAskedForArmsChannelOneAndOffDisarmsIt) {
    TimerRegs base{}, counter{};
    board::chip::UpdateTimer timer(base, counter, 2);
    board::Timer& seam = timer;
    seam.start(60'000'000, 5, 400);
    counter.SR = 0x3; // a stale match from the compare before
    seam.interrupt_at(77);
    EXPECT_EQ(counter.CCR[0], 77u);
    // Bit 0 was set too and is written as 1, which leaves an rc_w0 flag alone. Writing back a
    // modified read could instead clear a flag that rose in between.
    EXPECT_EQ(counter.SR, ~0x2u) << "the old match is cleared, nothing else";
    EXPECT_EQ(counter.DIER, 0x2u);
    seam.interrupt_off();
    EXPECT_EQ(counter.DIER, 0u);
}

TEST(UpdateTimer, InterruptClearsTheFlagAndCallsTheHandlerOnlyOnACompareMatch) {
    TimerRegs base{}, counter{};
    board::chip::UpdateTimer timer(base, counter, 2);
    HandlerCount count;
    static_cast<board::Timer&>(timer).attach_irq(&HandlerCount::handler, &count);

    counter.SR = 0x1; // an update of the counter, no match
    timer.irq();
    EXPECT_EQ(count.calls, 0);

    counter.SR = 0x3;
    timer.irq();
    EXPECT_EQ(count.calls, 1);
    // rc_w0 flags: the write holds 0 at the match flag and 1 everywhere else.
    EXPECT_EQ(counter.SR, ~2u);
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
    // Each channel has one byte: 0x60 selects PWM mode 1 and 0x08 the compare preload, together
    // 0x68. Channels 1 and 2 share CCMR[0], 3 and 4 CCMR[1].
    EXPECT_EQ(regs.CCMR[0], 0x6868u);
    EXPECT_EQ(regs.CCMR[1], 0x6868u);
    // One nibble per channel, channel 1 lowest: 1 enables the output, 3 enables it inverted.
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
    // The second start of channel 3 drops preload and inversion, so 0x68 becomes 0x60 and its CCER
    // nibble goes from 3 to 1. Merely OR-ing in the new settings would keep the old bits.
    EXPECT_EQ(field(regs.CCMR[1], 0, 8), 0x60u);
    EXPECT_EQ(field(regs.CCMR[1], 1, 8), 0x60u);
    EXPECT_EQ(field(regs.CCER, 2, 4), 0x1u);
    EXPECT_EQ(field(regs.CCER, 3, 4), 0x1u);
    EXPECT_EQ(regs.CCMR[0], 0u);
}

} // namespace
