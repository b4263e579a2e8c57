// The module's converters and its word-wide SPI on the STM32F373's blocks.
#include <gtest/gtest.h>

#include "periph/stm32f373/dac_channel.hpp"
#include "periph/stm32f373/sdadc_dma.hpp"
#include "periph/stm32f373/spi_word.hpp"
#include "register_fields.hpp"

namespace {

using namespace board::chip;
using namespace board::chip::stm32f373;
using board::chip::DmaChannel;
using board::chip::DmaRegs;

// Keeps the low 32 bits of a host pointer, as much as the chip's address registers hold.
std::uint32_t address(volatile const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Both channels share one control register, channel 2 having its bits 16 places higher. Enabling
// the second must therefore leave the first one's enable bit standing.
TEST(DacChannel, EachChannelEnablesAndWritesItsOwnHalf) {
    DacRegs regs{};
    DacChannel one(regs, 1), two(regs, 2);
    regs.CR = kDacCrTen | kDacCrWave; // a trigger and wave left from before
    static_cast<board::Dac&>(one).enable();
    EXPECT_EQ(regs.CR, kDacCrEn) << "no trigger, no wave";
    static_cast<board::Dac&>(two).enable();
    EXPECT_EQ(regs.CR, kDacCrEn | (kDacCrEn << 16));
    // Bit 12 is cut off: 0x1ABC arrives as 0xABC.
    static_cast<board::Dac&>(one).write(0x1ABC); // the seam keeps 12 bits
    static_cast<board::Dac&>(two).write(0x0123);
    EXPECT_EQ(regs.DHR12R1, 0xABCu);
    EXPECT_EQ(regs.DHR12R2, 0x123u);
}

// The converter's ready and end-of-calibration flags stand set, as the
// hardware raises them; the driver waits on them.
struct SdadcRig {
    // The blocks are declared ahead of the driver, which is constructed on them. The last
    // constructor argument is 1 for the converter that sets the reference and 2 for the other, and
    // it selects the supply bit checked below.
    SdadcRegs regs{};
    DmaRegs dma{};
    board::chip::Reg32 pwr_cr = 0;
    DmaSdadc adc;
    board::Sdadc& seam() { return adc; }
    SdadcRig(std::uint8_t channel, bool reference)
        : adc(regs, DmaChannel{dma, channel}, reference, pwr_cr, reference ? 1 : 2) {
        regs.ISR = kSdadcIsrInitrdy | kSdadcIsrEocalf;
    }
};

TEST(DmaSdadc, InitialisationCalibratesOneConfigurationAndOnlySdadc1SetsTheReference) {
    for (bool reference : {true, false}) {
        SdadcRig rig(3, reference);
        // Not zero beforehand, so the later check for zero shows that initialisation moves the
        // channels back to configuration 0.
        rig.regs.CONFCHR1 = 0x5555; // channels on configuration 1
        rig.seam().init_and_calibrate();
        // The power bit follows the converter's number: bit 8 for converter 1 and bit 9 for
        // converter 2.
        EXPECT_EQ(rig.pwr_cr, reference ? 1u << 8 : 1u << 9) << "its own analogue supply";
        EXPECT_EQ(rig.regs.CONFR[0], 0u) << "differential, gain 1, VSSA";
        EXPECT_EQ(rig.regs.CONFCHR1, 0u);
        EXPECT_EQ(rig.regs.CR1 & kSdadcCr1Init, 0u) << "initialisation mode left";
        EXPECT_EQ(rig.regs.CR1 & kSdadcCr1RefvVdda, reference ? kSdadcCr1RefvVdda : 0u);
        EXPECT_EQ(rig.regs.CR2, kSdadcCr2Adon | kSdadcCr2Startcalib) << "CALIBCNT 0: one";
        EXPECT_EQ(rig.regs.CLRISR, kSdadcClrisrEocalf);
    }
}

TEST(DmaSdadc, InjectedGroupDeliversItsChannelsInOrderByCircularDma) {
    SdadcRig rig(3, true);
    std::int16_t raw[4] = {};
    // The arguments after the buffer are the first channel and the count: channels 4 to 7 set bits
    // 4 to 7, which is 0xF0.
    rig.seam().set_injected_dma(raw, 4, 4);
    EXPECT_EQ(rig.regs.JCHGR, 0xF0u);
    EXPECT_NE(rig.regs.CR1 & kSdadcCr1Jdmaen, 0u);
    // DMA channels are numbered from 1 and the array from 0, so channel 3 is element 2.
    const auto& c = rig.dma.channel[2];
    EXPECT_EQ(c.CNDTR, 4u);
    EXPECT_EQ(c.CPAR, address(&rig.regs.JDATAR));
    EXPECT_EQ(c.CMAR, address(raw));
    EXPECT_EQ(c.CCR, board::chip::kDmaCcrCirc | board::chip::kDmaCcrMinc |
                         board::chip::kDmaCcrPsize16 | board::chip::kDmaCcrMsize16 |
                         board::chip::kDmaCcrEn);
    // Each channel has four flags here, so channel 3 starts at bit 8.
    EXPECT_EQ(rig.dma.IFCR, 0xFu << 8);
    // Setting up the DMA does not start a conversion; the group needs this separate call.
    rig.seam().start_injected();
    EXPECT_NE(rig.regs.CR2 & kSdadcCr2Jswstart, 0u);
}

TEST(DmaSdadc, InjectedGroupStopsAtTheLastChannel) {
    SdadcRig rig(3, true);
    std::int16_t raw[4] = {};
    // Four channels from 7 would reach 10, but the last is 8. Bits 7 and 8 give 0x180, and the
    // count is cut to 2; with 4, the circular buffer would no longer line up with the group.
    rig.seam().set_injected_dma(raw, 7, 4);
    EXPECT_EQ(rig.regs.JCHGR, 0x180u);
    EXPECT_EQ(rig.dma.channel[2].CNDTR, 2u) << "never more transfers than results";
}

TEST(DmaSdadc, RegularChannelConvertsContinuouslyIntoOneWord) {
    SdadcRig rig(4, false);
    std::int16_t volts = 0;
    rig.seam().start_regular_continuous(&volts, 8);
    EXPECT_EQ((rig.regs.CR2 & kSdadcCr2RchMask) >> kSdadcCr2RchShift, 8u);
    const std::uint32_t wanted = kSdadcCr2Rcont | kSdadcCr2Fast | kSdadcCr2Rswstart;
    EXPECT_EQ(rig.regs.CR2 & wanted, wanted);
    EXPECT_NE(rig.regs.CR1 & kSdadcCr1Rdmaen, 0u);
    const auto& c = rig.dma.channel[3];
    // One transfer, circular and without increment: every new result overwrites the same variable,
    // which therefore holds the latest reading.
    EXPECT_EQ(c.CNDTR, 1u);
    EXPECT_EQ(c.CPAR, address(&rig.regs.RDATAR));
    EXPECT_EQ(c.CCR & board::chip::kDmaCcrMinc, 0u);
    EXPECT_NE(c.CCR & board::chip::kDmaCcrCirc, 0u);
}

TEST(TxOnlySpi, InitMakesATransmitOnlyMasterOf16BitFrames) {
    SpiRegs regs{};
    TxOnlySpi spi(regs);
    static_cast<board::SpiWord&>(spi).init({256, false, false, true});
    // The frame size is stored as bits less one, so 15 stands for 16-bit frames.
    EXPECT_EQ(regs.CR2, 15u << 8);
    EXPECT_EQ(regs.CR1, kSpiCr1Bidimode | kSpiCr1Bidioe | kSpiCr1Mstr | kSpiCr1Ssm | kSpiCr1Ssi |
                            (7u << 3) | kSpiCr1Spe);
    // A second init replaces the first one's settings: divider 8 is field value 2, and false in
    // the last place selects the least significant bit first.
    static_cast<board::SpiWord&>(spi).init({8, true, true, false});
    EXPECT_EQ(regs.CR1 & (kSpiCr1Cpol | kSpiCr1Cpha | kSpiCr1Lsbfirst | (7u << 3)),
              kSpiCr1Cpol | kSpiCr1Cpha | kSpiCr1Lsbfirst | (2u << 3));
}

TEST(TxOnlySpi, WordWrittenOnlyWhileTheBusIsFree) {
    SpiRegs regs{};
    TxOnlySpi spi(regs);
    board::SpiWord& s = spi;
    regs.SR = kSpiSrTxe | kSpiSrBsy;
    EXPECT_TRUE(s.busy());
    // The word is dropped, not queued, and the call reports nothing, so a caller has to check busy
    // first.
    s.write(0x1180);
    EXPECT_EQ(regs.DR, 0u);
    // Neither the busy flag nor the empty flag shows this frame; the FIFO level has to be looked
    // at as well.
    regs.SR = kSpiSrTxe | (1u << 11); // a frame still in the FIFO
    EXPECT_TRUE(s.busy());
    regs.SR = kSpiSrTxe;
    EXPECT_FALSE(s.busy());
    s.write(0x1180);
    EXPECT_EQ(regs.DR, 0x1180u);
}

} // namespace
