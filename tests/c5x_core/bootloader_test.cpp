// Handing the chip to the system bootloader from monitor mode, and coming
// back by a power cycle.
#include <vector>

#include "board5x.hpp"
#include "c5x_fixture.hpp"

namespace c5x_test {
namespace {

using board::PinMode;
namespace pins = controller5x::pins;

class Bootloader : public C5x {
  protected:
    void monitor() {
        ask("MONITOR");
        ASSERT_EQ(c().comms.CDC1_parser, 1);
    }
};

struct Mode {
    const char* line;
    std::vector<board::Pin> released; // plain outputs afterwards
    std::vector<board::Pin> kept;     // still with their peripheral
};

class BootloaderModes : public Bootloader, public ::testing::WithParamInterface<Mode> {};

TEST_P(BootloaderModes, VersionLineThenTheChipLeavesTheFirmware) {
    const Mode& mode = GetParam();
    monitor();
    // The version byte of the system memory model is 0x20.
    EXPECT_EQ(ask(mode.line, 300 * kMillisecond), "System bootloader V2.0\r\n");
    EXPECT_TRUE(m.in_bootloader());
    EXPECT_TRUE(m.kernel().halted());
    EXPECT_STREQ(m.halt_reason(), "system bootloader");
    for (board::Pin p : mode.released)
        EXPECT_EQ(m.gpio().pin_mode(p), PinMode::output) << p.port << int(p.num);
    for (board::Pin p : mode.kept)
        EXPECT_EQ(m.gpio().pin_mode(p), PinMode::alternate) << p.port << int(p.num);
    // Nothing answers any more, on any port, whatever time passes.
    m.peer(C5xSerial::v24).send("XMODEL\r");
    m.peer(C5xSerial::pod).send("XMODEL\r");
    m.usb().send(kUsbB, "XMODEL\r");
    settle(3 * kSecond);
    EXPECT_EQ(m.peer(C5xSerial::v24).take_text(), "");
    EXPECT_EQ(pod_text(), "");
    EXPECT_EQ(usb_text(kUsbA) + usb_text(kUsbB), "");
    // A power cycle brings the firmware back.
    m.power_cycle();
    EXPECT_FALSE(m.in_bootloader());
    EXPECT_EQ(m.halt_reason(), nullptr);
    ASSERT_TRUE(m.boot());
    ASSERT_TRUE(m.run_until([&] { return m.usb().configured(); }, kSecond));
    m.usb().open(kUsbA);
    settle(1200 * kMillisecond);
    usb_text();
    EXPECT_EQ(ask("XMODEL"), "XMODEL=qV-530\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BootloaderModes,
    ::testing::Values(Mode{"BOOTLOADER:S",
                           {pins::Usart1Rx, pins::CanRx, pins::UsbData[0], pins::UsbData[1]},
                           {pins::Usart3Rx[0], pins::Usart3Rx[1]}},
                      Mode{"BOOTLOADER:U",
                           {pins::Usart1Rx, pins::Usart3Rx[0], pins::Usart3Rx[1], pins::CanRx},
                           {pins::UsbData[0], pins::UsbData[1]}}));

TEST_F(Bootloader, OtherLettersAndOtherModesDoNothing) {
    monitor();
    EXPECT_EQ(ask("BOOTLOADER:X"), "");
    ask("NORMAL");
    EXPECT_EQ(ask("BOOTLOADER:S"), "");
    EXPECT_FALSE(m.in_bootloader());
    EXPECT_EQ(ask("XMODEL"), "XMODEL=qV-530\r\n");
}

} // namespace
} // namespace c5x_test
