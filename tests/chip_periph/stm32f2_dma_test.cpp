// The STM32F2 peripherals that move their data by DMA streams: the SPI master
// (both directions, or transmit only) and the scanning ADC.
#include <gtest/gtest.h>

#include <cstdint>

#include "periph/shared/spi_clock.hpp"
#include "periph/stm32f2/adc_scan.hpp"
#include "periph/stm32f2/spi_dma.hpp"
#include "register_fields.hpp"

namespace {

using namespace board::chip;
using namespace board::chip::stm32f2;
using board::chip::AdcRegs;
using chip_test::field;

// Cuts a host pointer to its low 32 bits, the width of the address registers it is compared with.
std::uint32_t address(volatile const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Field value n divides by 2 to the power n + 1, and a divider in between goes to the next larger
// one: 3 gives 4 (field 1), 17 gives 32 (field 4). The ends are clamped: 1 takes field 0, and 1000
// takes field 7, which is 256.
TEST(SpiClock, DividerPicksTheBaudFieldNeverFasterThanAsked) {
    struct Case {
        std::uint16_t divider;
        std::uint32_t br;
    };
    const Case cases[] = {{2, 0}, {4, 1}, {3, 1}, {16, 3}, {17, 4}, {256, 7}, {1000, 7}, {1, 0}};
    for (const Case& c : cases) EXPECT_EQ(board::chip::spi_baud_bits(c.divider), c.br) << c.divider;
}

// Addresses in the host's memory do not fit the chip's 32-bit address
// registers; the tests compare what fits.
struct SpiRig {
    // The register blocks come before the streams and the bus built on them. Transmit uses stream
    // 5 and receive stream 2, both on request channel 3.
    SpiRegs spi{};
    DmaRegs dma{};
    DmaStream tx{dma, 5, 3};
    DmaStream rx_stream{dma, 2, 3};
    DmaSpi bus;
    board::Spi& seam() { return bus; }
    // Without receive the bus gets a null pointer, though the stream object still exists, so a
    // test can check that its registers stay untouched.
    explicit SpiRig(bool with_rx)
        : bus(spi, SpiSetup{256, false, false}, tx, with_rx ? &rx_stream : nullptr) {
        // An empty transmit register is the idle state; with a cleared status the bus would count
        // as busy.
        spi.SR = kSpiSrTxe;
    }
};

TEST(DmaSpi, EnableMakesAMasterWithSoftwareSelectAndTheBoardsClock) {
    SpiRig rig(true);
    rig.seam().enable(true);
    // Divider 256 is field value 7. With software select, the internal select bit has to be set
    // too, or the peripheral would see itself deselected and drop out of master mode.
    EXPECT_EQ(rig.spi.CR1, kSpiCr1Mstr | kSpiCr1Ssm | kSpiCr1Ssi | (7u << 3) | kSpiCr1Spe);
    rig.seam().enable(false);
    EXPECT_EQ(rig.spi.CR1 & kSpiCr1Spe, 0u);
}

TEST(DmaSpi, FullDuplexTransferProgramsBothStreamsOnTheDataRegister) {
    SpiRig rig(true);
    std::uint8_t out[4] = {3, 0, 1, 0};
    std::uint8_t in[4] = {};
    rig.seam().dma_transfer(out, in, 4);
    const DmaStreamRegs& t = rig.dma.S[5];
    const DmaStreamRegs& r = rig.dma.S[2];
    EXPECT_EQ(t.NDTR, 4u);
    EXPECT_EQ(r.NDTR, 4u);
    EXPECT_EQ(t.PAR, address(&rig.spi.DR));
    EXPECT_EQ(r.PAR, address(&rig.spi.DR));
    EXPECT_EQ(t.M0AR, address(out));
    EXPECT_EQ(r.M0AR, address(in));
    EXPECT_EQ(t.CR, (3u << 25) | kDmaSxcrMinc | kDmaSxcrDirMemToPeriph | kDmaSxcrEn);
    // The receive stream carries no direction bit, because zero means peripheral to memory.
    EXPECT_EQ(r.CR, (3u << 25) | kDmaSxcrMinc | kDmaSxcrEn);
    EXPECT_EQ(rig.spi.CR2, kSpiCr2Rxdmaen | kSpiCr2Txdmaen);
    // Each stream's flags are cleared in its own quarter of the clear registers.
    EXPECT_EQ(rig.dma.LIFCR, 0x3Du << 16);
    // Stream 5 is the second of the high register's four, hence the shift by 6. The mask 0x3D
    // names five flags and skips the reserved bit 1.
    EXPECT_EQ(rig.dma.HIFCR, 0x3Du << 6);
}

// The clock runs only while something is sent, so a receive without data still needs a transmit
// stream. Memory increment is off on the side whose buffer is missing, so its count may exceed the
// single byte there.
TEST(DmaSpi, MissingBuffersSendTheIdleByteOrDropWhatArrives) {
    SpiRig rig(true);
    std::uint8_t in[3] = {};
    rig.seam().dma_transfer(nullptr, in, 3);
    EXPECT_EQ(rig.dma.S[5].CR & kDmaSxcrMinc, 0u) << "one idle byte, sent three times";
    rig.seam().dma_transfer(in, nullptr, 3);
    EXPECT_EQ(rig.dma.S[2].CR & kDmaSxcrMinc, 0u) << "every byte into one sink";
    // The first transfer left this very address in the register, so the check also shows that the
    // second one replaced it.
    EXPECT_NE(rig.dma.S[2].M0AR, address(in));
}

TEST(DmaSpi, BusWithoutReceiveStreamOnlyTransmits) {
    SpiRig rig(false);
    std::uint8_t out[2] = {1, 2};
    rig.seam().dma_transfer(out, nullptr, 2);
    EXPECT_EQ(rig.spi.CR2, kSpiCr2Txdmaen);
    EXPECT_EQ(rig.dma.S[2].CR, 0u);
    EXPECT_EQ(rig.dma.S[5].NDTR, 2u);
}

// Three things keep the bus busy, tried one at a time: an enabled stream, the shift register still
// sending, and a data register not yet empty. Releasing the select line before all three are over
// would cut the last frame.
TEST(DmaSpi, BusyUntilTheStreamsEndAndTheLastFrameHasLeft) {
    SpiRig rig(true);
    board::Spi& s = rig.seam();
    EXPECT_FALSE(s.dma_busy());
    rig.dma.S[2].CR = kDmaSxcrEn;
    EXPECT_TRUE(s.dma_busy());
    rig.dma.S[2].CR = 0;
    rig.spi.SR = kSpiSrTxe | kSpiSrBsy;
    EXPECT_TRUE(s.dma_busy());
    rig.spi.SR = 0;
    EXPECT_TRUE(s.dma_busy()) << "a frame still waits in the data register";
    rig.spi.SR = kSpiSrTxe;
    EXPECT_FALSE(s.dma_busy());
}

// The three-channel controller's scan: 14 inputs in its own order, 10 bits.
TEST(ScanAdc, SequenceSampleTimesAndCircularStreamFollowTheBoardsList) {
    static constexpr std::uint8_t kOrder[] = {2, 1, 0, 3, 7, 6, 5, 8, 15, 14, 9, 4, 10, 11};
    AdcRegs adc{};
    DmaRegs dma{};
    ScanAdc scan(adc, AdcScanSetup{kOrder, AdcResolution::bits10, 3}, DmaStream{dma, 0, 2});
    std::uint16_t buffer[14] = {};
    static_cast<board::Adc&>(scan).start_circular(buffer, 14);

    // Six places of five bits fit a register and the first places are in the last one: place 1 is
    // in SQR[2], while place 14 (k = 13) is field 1 of SQR[0].
    for (unsigned k = 0; k < 14; ++k)
        EXPECT_EQ(field(adc.SQR[2 - k / 6], k % 6, 5), kOrder[k]) << "place " << k + 1;
    EXPECT_EQ((adc.SQR[0] >> 20) & 0xFu, 13u) << "L is the length less one";
    for (std::uint8_t ch : kOrder) {
        // Channels from 10 up have their sample times in SMPR[0], the lower ones in SMPR[1];
        // channel 15 is field 5 of the first.
        const std::uint32_t smpr = ch >= 10 ? adc.SMPR[0] : adc.SMPR[1];
        EXPECT_EQ(field(smpr, ch % 10, 3), 3u) << "channel " << int(ch);
    }
    EXPECT_EQ(field(adc.SMPR[0], 2, 3), 0u) << "channel 12 is not in the list";
    EXPECT_EQ(adc.CR1, board::chip::kAdcCr1Scan | (1u << 24));
    EXPECT_EQ(adc.CR2, kAdcCr2Adon | kAdcCr2Cont | kAdcCr2Dma | kAdcCr2Dds | kAdcCr2Swstart);
    const DmaStreamRegs& s = dma.S[0];
    EXPECT_EQ(s.NDTR, 14u);
    EXPECT_EQ(s.PAR, address(&adc.DR));
    EXPECT_EQ(s.M0AR, address(buffer));
    // Circular with 16-bit items on both sides, so each pass puts a channel's result into the same
    // buffer element again.
    EXPECT_EQ(s.CR, (2u << 25) | kDmaSxcrCirc | kDmaSxcrMinc | kDmaSxcrPsize16 | kDmaSxcrMsize16 |
                        kDmaSxcrEn);
}

// The sequence is cut along with the transfer count. Two conversions into a ring of one would put
// both channels in turn into the same element.
TEST(ScanAdc, ShorterBufferLimitsTheScan) {
    static constexpr std::uint8_t kTwo[] = {10, 11};
    AdcRegs adc{};
    DmaRegs dma{};
    ScanAdc scan(adc, AdcScanSetup{kTwo, AdcResolution::bits12, 7}, DmaStream{dma, 0, 2});
    std::uint16_t one[1] = {};
    static_cast<board::Adc&>(scan).start_circular(one, 1);
    EXPECT_EQ(dma.S[0].NDTR, 1u);
    EXPECT_EQ((adc.SQR[0] >> 20) & 0xFu, 0u);
    EXPECT_EQ(adc.CR1 >> 24, 0u) << "12 bits";
}

} // namespace
