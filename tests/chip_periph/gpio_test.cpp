// The GPIO seam on both kinds of port: each mode lands in the pin's own field
// and nowhere else, the board's table decides what "alternate" means, and
// writes go through the set/reset register in one access.
#include <gtest/gtest.h>

#include <array>

#include "backend/board_bak.hpp"
#include "images/board_tables.hpp"
#include "periph/shared/af_gpio.hpp"
#include "periph/stm32f103/pin_gpio.hpp"
#include "register_fields.hpp"

namespace {

using board::Pin;
using board::PinMode;
using board::chip::AfGpio;
using board::chip::GpioAfRegs;
using chip_test::field;

struct AfGpioRig {
    std::array<GpioAfRegs, 3> regs{}; // ports A to C; D and on absent
    std::array<GpioAfRegs*, 3> ports{&regs[0], &regs[1], &regs[2]};
    static constexpr board::chip::AltPin kAlt[] = {
        {{'B', 13}, 12}, // a USB data pin
        {{'A', 2}, 7},   // a USART transmit pin
        {{'A', 4}, board::chip::AltPin::kAnalog},
    };
    AfGpio gpio{ports, kAlt};
    board::Gpio& seam() { return gpio; }
};

TEST(AfGpio, EachModeSetsOnlyThePinsFields) {
    struct Case {
        PinMode mode;
        std::uint32_t moder, pupdr;
    };
    const Case cases[] = {{PinMode::input, 0b00, 0b00},
                          {PinMode::input_pull_up, 0b00, 0b01},
                          {PinMode::input_pull_down, 0b00, 0b10},
                          {PinMode::output, 0b01, 0b00}};
    for (const Case& c : cases) {
        AfGpioRig rig;
        rig.regs[2].MODER = 0xFFFFFFFF; // every other pin analogue
        rig.regs[2].PUPDR = 0xAAAAAAAA; // ... and pulled down
        rig.seam().mode({'C', 9}, c.mode);
        EXPECT_EQ(field(rig.regs[2].MODER, 9, 2), c.moder);
        EXPECT_EQ(field(rig.regs[2].PUPDR, 9, 2), c.pupdr);
        EXPECT_EQ(rig.regs[2].MODER | (0x3u << 18), 0xFFFFFFFFu) << "a neighbour changed";
        EXPECT_EQ(rig.regs[2].PUPDR & ~(0x3u << 18), 0xAAAAAAAAu & ~(0x3u << 18));
    }
}

TEST(AfGpio, AlternateTakesTheBoardsFunctionOrAnalogue) {
    AfGpioRig rig;
    rig.seam().mode({'B', 13}, PinMode::alternate);
    EXPECT_EQ(field(rig.regs[1].MODER, 13, 2), 0b10u);
    EXPECT_EQ(field(rig.regs[1].AFR[1], 13 - 8, 4), 12u);
    EXPECT_EQ(rig.regs[1].AFR[0], 0u);

    rig.seam().mode({'A', 2}, PinMode::alternate);
    EXPECT_EQ(field(rig.regs[0].AFR[0], 2, 4), 7u);

    rig.seam().mode({'A', 4}, PinMode::alternate);
    EXPECT_EQ(field(rig.regs[0].MODER, 4, 2), 0b11u);
    EXPECT_EQ(field(rig.regs[0].AFR[0], 4, 4), 0u);
}

TEST(AfGpio, AlternateOfAPinOutsideTheTableLeavesItAlone) {
    AfGpioRig rig;
    rig.seam().mode({'A', 3}, PinMode::output);
    const std::uint32_t before = rig.regs[0].MODER;
    rig.seam().mode({'A', 3}, PinMode::alternate);
    EXPECT_EQ(rig.regs[0].MODER, before);
    EXPECT_EQ(rig.regs[0].AFR[0], 0u);
}

// The start-up puts every pin of the table on its function at once, the
// pins the table does not name staying as they were.
TEST(AfGpio, ApplyTableSetsEveryPinOfTheTableAndNoOther) {
    AfGpioRig rig;
    rig.regs[1].MODER = 0x00000001; // PB0 an output
    rig.gpio.apply_table();
    EXPECT_EQ(field(rig.regs[1].MODER, 13, 2), 0b10u);
    EXPECT_EQ(field(rig.regs[1].AFR[1], 13 - 8, 4), 12u);
    EXPECT_EQ(field(rig.regs[0].MODER, 2, 2), 0b10u);
    EXPECT_EQ(field(rig.regs[0].AFR[0], 2, 4), 7u);
    EXPECT_EQ(field(rig.regs[0].MODER, 4, 2), 0b11u);
    EXPECT_EQ(rig.regs[1].MODER & ~(0x3u << 26), 0x00000001u) << "a pin outside the table moved";
    EXPECT_EQ(rig.regs[0].MODER & ~(0x3u << 4 | 0x3u << 8), 0u);
    EXPECT_EQ(rig.regs[2].MODER, 0u);
}

// The module's link asks for its receive line as an input with a pull-up:
// on these ports the line reaches USART1 only in alternate mode, so the
// board's table marks it as the peripheral's input and the pull is all the
// image's request changes. A plain input pin is still a plain input.
TEST(AfGpio, InputModeOfAPeripheralInputKeepsItsFunction) {
    std::array<GpioAfRegs, 6> regs{};
    std::array<GpioAfRegs*, 6> ports{&regs[0], &regs[1], &regs[2], &regs[3], &regs[4], &regs[5]};
    AfGpio gpio{ports, board::chip::boards::kBackendPins};
    board::Gpio& seam = gpio;
    gpio.apply_table();
    seam.mode(backend::pins::LinkRx, PinMode::input_pull_up);
    EXPECT_EQ(field(regs[0].MODER, 10, 2), 0b10u) << "the receive line left USART1";
    EXPECT_EQ(field(regs[0].AFR[1], 10 - 8, 4), 7u);
    EXPECT_EQ(field(regs[0].PUPDR, 10, 2), 0b01u);

    seam.mode(backend::pins::Trigger1, PinMode::input_pull_down); // PC13, in no table
    EXPECT_EQ(field(regs[2].MODER, 13, 2), 0b00u);
    EXPECT_EQ(field(regs[2].PUPDR, 13, 2), 0b10u);
    seam.mode(backend::pins::LinkTx, PinMode::input); // an output function: a plain input
    EXPECT_EQ(field(regs[0].MODER, 9, 2), 0b00u);
}

TEST(AfGpio, WritesSetOrResetThroughOneRegisterAccess) {
    AfGpioRig rig;
    rig.seam().write({'B', 3}, true);
    EXPECT_EQ(rig.regs[1].BSRR, 1u << 3);
    rig.seam().write({'B', 3}, false);
    EXPECT_EQ(rig.regs[1].BSRR, 1u << 19);
    // The kept bits appear in neither half; the others are set or reset.
    rig.seam().write_port('C', 0xFF00, 0x12A5);
    EXPECT_EQ(rig.regs[2].BSRR, 0x00A5u | (0x005Au << 16));
}

TEST(AfGpio, ReadsThePinLevelAndIgnoresAbsentPorts) {
    AfGpioRig rig;
    rig.regs[0].IDR = 1u << 15;
    EXPECT_TRUE(rig.seam().read({'A', 15}));
    EXPECT_FALSE(rig.seam().read({'A', 14}));
    EXPECT_FALSE(rig.seam().read({'E', 15})); // no block for port E
    rig.seam().write({'E', 1}, true);         // and no crash
}

// -------------------------------------------------------------- STM32F1

using board::chip::stm32f103::GpioRegs;
using board::chip::stm32f103::PinGpio;
using F1Alt = board::chip::stm32f103::AltPin;

struct PinGpioRig {
    std::array<GpioRegs, 2> regs{};
    std::array<GpioRegs*, 2> ports{&regs[0], &regs[1]};
    static constexpr F1Alt kAlt[] = {{{'A', 9}, F1Alt::output},
                                     {{'A', 10}, F1Alt::input},
                                     {{'B', 0}, F1Alt::output},
                                     {{'A', 1}, F1Alt::analog},
                                     {{'B', 7}, F1Alt::open_drain}};
    PinGpio gpio{ports, kAlt};
    board::Gpio& seam() { return gpio; }
};

TEST(PinGpio, EachModeWritesThePinsNibbleInCrlOrCrh) {
    struct Case {
        Pin pin;
        PinMode mode;
        std::uint32_t nibble;
    };
    const Case cases[] = {
        {{'A', 3}, PinMode::input, 0x4},          {{'A', 3}, PinMode::output, 0x3},
        {{'A', 12}, PinMode::input_pull_up, 0x8}, {{'A', 12}, PinMode::input_pull_down, 0x8},
        {{'A', 9}, PinMode::alternate, 0xB},      {{'A', 10}, PinMode::alternate, 0x4},
        {{'B', 0}, PinMode::alternate, 0xB},      {{'A', 1}, PinMode::alternate, 0x0},
        {{'B', 7}, PinMode::alternate, 0xF},
    };
    for (const Case& c : cases) {
        PinGpioRig rig;
        GpioRegs& g = rig.regs[c.pin.port - 'A'];
        g.CR[0] = 0x44444444; // the reset state: every pin a floating input
        g.CR[1] = 0x44444444;
        rig.seam().mode(c.pin, c.mode);
        const std::uint32_t reg = g.CR[c.pin.num / 8];
        EXPECT_EQ(field(reg, c.pin.num % 8, 4), c.nibble) << c.pin.port << int(c.pin.num);
        EXPECT_EQ(reg | (0xFu << (c.pin.num % 8) * 4), 0x44444444u | (0xFu << (c.pin.num % 8) * 4))
            << "a neighbour changed";
    }
}

TEST(PinGpio, PullDirectionComesFromTheOutputBit) {
    PinGpioRig rig;
    rig.seam().mode({'A', 12}, PinMode::input_pull_up);
    EXPECT_EQ(rig.regs[0].BSRR, 1u << 12);
    rig.seam().mode({'A', 11}, PinMode::input_pull_down);
    EXPECT_EQ(rig.regs[0].BRR, 1u << 11);
}

TEST(PinGpio, AlternateOfAPinOutsideTheTableLeavesItAlone) {
    PinGpioRig rig;
    rig.regs[1].CR[0] = 0x44444444;
    rig.seam().mode({'B', 5}, PinMode::alternate);
    EXPECT_EQ(rig.regs[1].CR[0], 0x44444444u);
}

TEST(PinGpio, ApplyTableSetsEveryPinOfTheTable) {
    PinGpioRig rig;
    for (GpioRegs& g : rig.regs) {
        g.CR[0] = 0x44444444;
        g.CR[1] = 0x44444444;
    }
    rig.gpio.apply_table();
    EXPECT_EQ(rig.regs[0].CR[1], 0x444444B4u) << "PA9 the USART's output, PA10 an input";
    EXPECT_EQ(field(rig.regs[0].CR[0], 1, 4), 0x0u);
    EXPECT_EQ(field(rig.regs[1].CR[0], 0, 4), 0xBu);
    EXPECT_EQ(field(rig.regs[1].CR[0], 7, 4), 0xFu);
    EXPECT_EQ(field(rig.regs[1].CR[0], 5, 4), 0x4u) << "a pin outside the table moved";
}

TEST(PinGpio, WritePortKeepsTheKeptBits) {
    PinGpioRig rig;
    rig.seam().write_port('B', 0x0FF0, 0xF00F);
    EXPECT_EQ(rig.regs[1].BSRR, 0xF00Fu);
    rig.seam().write_port('B', 0xFFF0, 0x0005);
    EXPECT_EQ(rig.regs[1].BSRR, 0x0005u | (0x000Au << 16));
}

} // namespace
