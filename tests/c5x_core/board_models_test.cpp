// The board parts of the three-channel controller as the machine models
// them: the potentiometer chip on the byte-wide SPI bus, the parallel DAC on
// port G and the system memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "board/host/gpio_model.hpp"
#include "board/host/system_model.hpp"
#include "sim/machines/c5x_machine.hpp"
#include "sim/models/digipot.hpp"
#include "sim/models/parallel_dac.hpp"

namespace {

struct PotCase {
    const char* what;
    std::vector<std::uint8_t> bytes; // clocked between one select and its release
    std::optional<std::uint8_t> written;
};

class DigipotOnByteBus : public ::testing::TestWithParam<PotCase> {};

TEST_P(DigipotOnByteBus, TakesOnlyAWholeWriteWord) {
    sim::Digipot chip;
    sim::DigipotOnByteBus bus{chip};
    int told = 0;
    chip.listen([&](std::uint8_t) { ++told; });
    bus.select(true);
    for (std::uint8_t b : GetParam().bytes) EXPECT_EQ(bus.exchange(b), 0xFF);
    bus.select(false);
    EXPECT_EQ(chip.last_written(), GetParam().written);
    EXPECT_EQ(chip.wiper(), GetParam().written.value_or(0x80));
    EXPECT_EQ(told, GetParam().written ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DigipotOnByteBus,
    ::testing::Values(PotCase{"write", {0x11, 0x42}, 0x42}, PotCase{"zero", {0x11, 0x00}, 0x00},
                      PotCase{"command only", {0x11}, std::nullopt},
                      PotCase{"a byte too many", {0x11, 0x42, 0x00}, std::nullopt},
                      PotCase{"other command", {0x12, 0x42}, std::nullopt},
                      PotCase{"nothing", {}, std::nullopt}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST(DigipotOnByteBus, EachSelectStartsAWordAfresh) {
    sim::Digipot chip;
    sim::DigipotOnByteBus bus{chip};
    bus.select(true);
    bus.exchange(0x11);
    bus.select(false); // half a word: dropped
    bus.select(true);
    bus.exchange(0x11);
    bus.exchange(0x33);
    bus.select(false);
    EXPECT_EQ(chip.last_written(), 0x33);
}

// Port G words: code in bits 0..9, strobe bit 10, address bits 13 and 12.
constexpr std::uint16_t kStrobe = 1u << 10;
constexpr std::uint16_t word(int a13, int a12, std::uint16_t code) {
    return static_cast<std::uint16_t>((a13 << 13) | (a12 << 12) | code);
}

class ParallelDacTest : public ::testing::Test {
  protected:
    void latch(std::uint16_t w) {
        gpio.write_port('G', 0, w);
        gpio.write_port('G', 0, static_cast<std::uint16_t>(w | kStrobe));
    }
    board::host::GpioModel gpio;
    int changes = 0;
    sim::ParallelDac dac{gpio, 'G', [this] { ++changes; }};
};

TEST_F(ParallelDacTest, TheStrobeLatchesTheCodeForTheAddressedChannel) {
    latch(word(1, 0, 0x155)); // A
    latch(word(0, 1, 0x3FF)); // B
    latch(word(0, 0, 0x001)); // C
    EXPECT_EQ(dac.code(0), 0x155);
    EXPECT_EQ(dac.code(1), 0x3FF);
    EXPECT_EQ(dac.code(2), 0x001);
    EXPECT_GT(changes, 0);
}

TEST_F(ParallelDacTest, NoRisingStrobeOrNoChannelLatchesNothing) {
    latch(word(1, 1, 0x123)); // addresses none
    latch(word(1, 0, 0x200));
    // The strobe held high: a new code is not latched.
    gpio.write_port('G', 0, static_cast<std::uint16_t>(word(1, 0, 0x201) | kStrobe));
    gpio.write_port('F', 0, 0);
    gpio.write_port('F', 0, kStrobe); // another port's bit 10
    EXPECT_EQ(dac.code(0), 0x200);
    EXPECT_EQ(dac.code(1), 0);
    EXPECT_EQ(dac.code(2), 0);
}

// The owner hears the strobe and the pins it follows, not the code lines
// moving between two strobes.
TEST_F(ParallelDacTest, TheOwnerHearsTheStrobeAndTheFollowedPinsOnly) {
    dac.follow(board::PD(14));
    gpio.write_port('G', 0, word(1, 0, 0x155));
    gpio.write_port('G', 0, word(0, 1, 0x0AA));
    EXPECT_EQ(changes, 0);
    gpio.write_port('G', 0, static_cast<std::uint16_t>(word(0, 1, 0x0AA) | kStrobe));
    EXPECT_EQ(changes, 1);
    gpio.write(board::PD(14), true);
    gpio.write(board::PD(13), true);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(dac.code(1), 0x0AA);
}

TEST(SystemModel, SystemMemoryReadsItsVectorAndVersionAndErasedElsewhere) {
    sim::EventQueue clock;
    board::HostCtl ctl{clock};
    const board::host::SystemLayout layout{0x1FFF0004, 0x1FFF0A41, 0x1FFF77DE, 0x20, 0x2001FFFC};
    board::host::SystemModel core{ctl, layout, [] {}, [] {}};
    board::SystemCore& seam = core;
    EXPECT_EQ(seam.read_word(0x1FFF0004), 0x1FFF0A41u);
    EXPECT_EQ(seam.read_word(0x1FFF0000), 0xFFFFFFFFu);
    EXPECT_EQ(seam.read_byte(0x1FFF77DE), 0x20);
    EXPECT_EQ(seam.read_byte(0x1FFF77DF), 0xFF);
    EXPECT_EQ(core.last_ram_word(), 0xFFFFFFFFu);
    seam.write_word(0x2001FFF8, 0x12345678); // not the last word: no effect
    EXPECT_EQ(core.last_ram_word(), 0xFFFFFFFFu);
    seam.write_word(0x2001FFFC, 0xDEADBEEF);
    EXPECT_EQ(core.last_ram_word(), 0xDEADBEEFu);
}

} // namespace

namespace {

// The heads' thermistors on 10 bits: 512 at 25 degC (half the divider), and
// never past the converter's full scale, however cold.
TEST(C5xThermistor, ReadingsStayWithinTenBits) {
    EXPECT_EQ(sim::C5xMachine::thermistor_reading(25.0), 512);
    EXPECT_EQ(sim::C5xMachine::thermistor_reading(-150.0), 1023);
    EXPECT_EQ(sim::C5xMachine::thermistor_reading(1000.0), 0);
}

} // namespace
