// The host SPI master: chip select from the GPIO pin, bytes clocked through the
// selected device at the bus clock, the DMA busy for the whole transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "board/host/gpio_model.hpp"
#include "board/host/spi_model.hpp"
#include "sim/models/eeprom.hpp"

namespace {

using board::PA;
using board::PinMode;
using board::host::GpioModel;
using board::host::SpiModel;
using sim::kMillisecond;
using sim::Nanos;
using Bytes = std::vector<std::uint8_t>;

constexpr board::Pin kChipSelect = PA(4);

// Answers each byte with the byte inverted, and keeps what it heard.
class Recorder final : public board::host::SpiDevice {
  public:
    // Logs each call, repeated states included, so a test sees exactly which edges reached the
    // device.
    void select(bool active) override { selects.push_back(active); }
    std::uint8_t exchange(std::uint8_t mosi) override {
        heard.push_back(mosi);
        return static_cast<std::uint8_t>(~mosi);
    }
    std::vector<bool> selects;
    Bytes heard;
};

// Takes an absolute time, not a span. The final advance brings the clock to that time even when no
// event falls on it.
void run_until(sim::EventQueue& clock, Nanos until) {
    while (clock.fire_next(until)) {
    }
    clock.advance_to(until);
}

class SpiModelTest : public ::testing::Test {
  protected:
    // The pin goes high before a test begins, so the device starts out deselected. This must not
    // reach the device as a select(false) call, since the chip select test expects its own first
    // edge to lead the list.
    void SetUp() override {
        spi.attach(device, gpio, kChipSelect);
        gpio.mode(kChipSelect, PinMode::output);
        gpio.write(kChipSelect, true);
        spi.enable(true);
    }
    // The select line is low active, so the level written is the inverse of the state wanted.
    void chip_select(bool active) { gpio.write(kChipSelect, !active); }

    sim::EventQueue clock;
    GpioModel gpio;
    // Built on the clock, which therefore has to be declared before it.
    SpiModel spi{clock};
    Recorder device;
};

TEST_F(SpiModelTest, TransferKeepsTheDmaBusyForItsBytesAtTheBusClock) {
    // 60 MHz / 256 = 234375 Hz: 8 bits take 34133.3 ns.
    EXPECT_EQ(spi.transfer_time(1), 34134u);
    // The total is rounded up once, not byte by byte: 1100 times the rounded 34134 would give
    // 37547400.
    EXPECT_EQ(spi.transfer_time(1100), 37'546'667u);

    chip_select(true);
    const std::array<std::uint8_t, 4> tx = {0x03, 0x00, 0x02, 0x00};
    std::array<std::uint8_t, 4> rx{};
    spi.dma_transfer(tx.data(), rx.data(), tx.size());
    EXPECT_TRUE(spi.dma_busy());
    EXPECT_TRUE(device.heard.empty()); // nothing is clocked before its bits are

    run_until(clock, 102'400); // three whole bytes
    EXPECT_TRUE(spi.dma_busy());
    EXPECT_EQ(device.heard, (Bytes{0x03, 0x00, 0x02}));

    // Four bytes take 136533.3 ns, so the transfer is still busy at 136533 and done one nanosecond
    // later.
    run_until(clock, 136'533);
    EXPECT_TRUE(spi.dma_busy());
    run_until(clock, 136'534);
    EXPECT_FALSE(spi.dma_busy());
    EXPECT_EQ(device.heard, (Bytes{0x03, 0x00, 0x02, 0x00}));
    // Each reply is the sent byte inverted, so 0x03 comes back as 0xFC.
    EXPECT_EQ(rx, (std::array<std::uint8_t, 4>{0xFC, 0xFF, 0xFD, 0xFF}));
}

TEST_F(SpiModelTest, MissingBuffersSendOnesAndDiscard) {
    chip_select(true);
    std::array<std::uint8_t, 3> rx{};
    spi.dma_transfer(nullptr, rx.data(), rx.size());
    // With no send buffer the line carries 0xFF, which the recorder inverts to the zeros checked
    // below.
    run_until(clock, spi.transfer_time(3));
    EXPECT_EQ(device.heard, Bytes(3, 0xFF));
    EXPECT_EQ(rx, (std::array<std::uint8_t, 3>{0, 0, 0}));

    const std::array<std::uint8_t, 2> tx = {0x06, 0x05};
    // With no receive buffer the replies are dropped, but the device still hears both bytes.
    spi.dma_transfer(tx.data(), nullptr, tx.size());
    run_until(clock, clock.now() + spi.transfer_time(2));
    EXPECT_EQ(device.heard, (Bytes{0xFF, 0xFF, 0xFF, 0x06, 0x05}));
}

TEST_F(SpiModelTest, ChipSelectFollowsItsPinLowActive) {
    // The device must not react to a pin other than the one it was attached with.
    gpio.write(PA(5), false); // another pin
    chip_select(true);
    chip_select(false);
    chip_select(true);
    EXPECT_EQ(device.selects, (std::vector<bool>{true, false, true}));
}

TEST_F(SpiModelTest, UnselectedDeviceHearsNothingAndTheLineReadsOnes) {
    const std::array<std::uint8_t, 4> tx = {1, 2, 3, 4};
    std::array<std::uint8_t, 4> rx{};
    spi.dma_transfer(tx.data(), rx.data(), tx.size());
    run_until(clock, spi.transfer_time(4));
    EXPECT_TRUE(device.heard.empty());
    EXPECT_EQ(rx, (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SpiModelTest, RaisingChipSelectMidTransferCutsTheDeviceOff) {
    chip_select(true);
    const std::array<std::uint8_t, 4> tx = {1, 2, 3, 4};
    std::array<std::uint8_t, 4> rx{};
    spi.dma_transfer(tx.data(), rx.data(), tx.size());
    // Enough time for exactly two bytes, so the deselect falls between the second and the third.
    run_until(clock, spi.transfer_time(2));
    chip_select(false);
    EXPECT_TRUE(spi.dma_busy()); // the bus still clocks the rest out
    run_until(clock, spi.transfer_time(4));
    EXPECT_FALSE(spi.dma_busy());
    EXPECT_EQ(device.heard, (Bytes{1, 2}));
    // The first two replies are the inverses of 1 and 2. After the deselect nothing drives the
    // line, and the rest reads 0xFF.
    EXPECT_EQ(rx, (std::array<std::uint8_t, 4>{0xFE, 0xFD, 0xFF, 0xFF}));
}

TEST_F(SpiModelTest, TransferWhileDisabledOrBusyIsNotMoved) {
    chip_select(true);
    const std::array<std::uint8_t, 2> first = {1, 2};
    const std::array<std::uint8_t, 2> second = {3, 4};
    spi.enable(false);
    spi.dma_transfer(first.data(), nullptr, first.size());
    EXPECT_FALSE(spi.dma_busy());
    spi.enable(true);
    spi.dma_transfer(first.data(), nullptr, first.size());
    spi.dma_transfer(second.data(), nullptr, second.size());
    // Long enough for both transfers, so a second one that had been queued instead of refused
    // would show up in what the device heard.
    run_until(clock, spi.transfer_time(4));
    EXPECT_EQ(device.heard, (Bytes{1, 2}));
    // Counts the transfer tried while disabled and the one tried while busy.
    EXPECT_EQ(spi.rejected_transfers(), 2u);
}

// The EEPROM on the bus, driven the way the controller's SPI task drives it.
class SpiEepromTest : public ::testing::Test {
  protected:
    void SetUp() override {
        spi.attach(chip, gpio, kChipSelect);
        gpio.mode(kChipSelect, PinMode::output);
        gpio.write(kChipSelect, true);
        spi.enable(true);
    }
    void select(bool active) { gpio.write(kChipSelect, !active); }
    // Runs the clock event by event until the transfer ends. If no event comes within a second of
    // virtual time the assertion fails, which ends the loop instead of letting it spin. Chip
    // select is left alone, so several sends can form one frame.
    void send(const std::uint8_t* tx, std::uint8_t* rx, std::size_t n) {
        spi.dma_transfer(tx, rx, n);
        while (spi.dma_busy()) ASSERT_TRUE(clock.fire_next(clock.now() + sim::kSecond));
    }
    void pause(Nanos d) { run_until(clock, clock.now() + d); }

    sim::EventQueue clock;
    GpioModel gpio;
    SpiModel spi{clock};
    sim::Eeprom chip{clock};
};

TEST_F(SpiEepromTest, PageWrittenAndReadBackThroughTheBus) {
    const std::uint8_t wren = 0x06;
    // The write enable needs a frame of its own: the latch counts only when the chip is deselected
    // straight after the command byte.
    select(true);
    send(&wren, nullptr, 1);
    pause(kMillisecond);
    select(false);

    std::array<std::uint8_t, 256> page{};
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i ^ 0xA5);
    const std::array<std::uint8_t, 4> write_cmd = {0x02, 0x00, 0x02, 0x00}; // page 2
    // Command and data are two transfers under one chip select. The pause between them does not
    // end the frame, so the chip takes the page bytes as the data of the command.
    select(true);
    send(write_cmd.data(), nullptr, write_cmd.size());
    pause(kMillisecond);
    send(page.data(), nullptr, page.size());
    pause(10 * kMillisecond);
    // The write cycle runs from the deselect, not from the last data byte. The 10 ms pause before
    // it would make a cycle that began earlier show a different time in the log.
    const Nanos deselected = clock.now();
    select(false);
    pause(10 * kMillisecond);

    ASSERT_EQ(chip.writes_completed(), 1u);
    EXPECT_EQ(chip.write_log()[0].page, 2);
    EXPECT_EQ(chip.write_log()[0].time, deselected + sim::Eeprom::kDefaultWriteCycle);

    chip.set_contents(0x300, Bytes{0x5E, 0x5F});
    const std::array<std::uint8_t, 4> read_cmd = {0x03, 0x00, 0x02, 0x00};
    // Two bytes longer than a page, to see the read cross into page 3.
    std::array<std::uint8_t, 258> back{};
    select(true);
    send(read_cmd.data(), nullptr, read_cmd.size());
    pause(kMillisecond);
    send(nullptr, back.data(), back.size());
    select(false);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), back.begin()));
    EXPECT_EQ(back[256], 0x5E); // the read runs on into page 3
    EXPECT_EQ(back[257], 0x5F);
}

} // namespace
