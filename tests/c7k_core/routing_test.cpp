// Which parser gets a host line: the per-port mode, the input permissions and
// the factory restore.
#include <functional>

#include "core_fixture.hpp"

namespace c7k_core_test {
namespace {

using controller7k::kDiagnostics;

constexpr const char* kWelcome = "Velkorn Quorvane\r\nHello, pleased to meet you.\r\n";

class Routing : public CoreMachine {};

TEST_F(Routing, DiagOnCdcBGreetsAndHandsLaterLinesToTheDiagnosticsParser) {
    usb_type(kUsbB, "DIAG\r");
    EXPECT_EQ(usb_text(kUsbB), std::string(kWelcome) + "  *** Diagnostics mode ***\r\n");
    EXPECT_EQ(c().comms.CDC2_parser, kDiagnostics);
    EXPECT_EQ(c().diag.diag_ports, controller7k::kCdcB);
    // A host command means nothing to the diagnostics parser ...
    usb_type(kUsbB, "CAN\r");
    EXPECT_FALSE(c().chans.is_on(0));
    EXPECT_EQ(usb_text(kUsbB), "");
    EXPECT_EQ(serial_text(C7kSerial::pod), "");
    // ... its own keywords work, and the other ports stay normal.
    usb_type(kUsbB, "XMODE\r");
    EXPECT_EQ(usb_text(kUsbB), "  *** Diagnostics mode ***\r\n");
    usb_type(kUsbA, "CAN\r");
    EXPECT_EQ(usb_text(kUsbA), "CA020N\r\n");
}

TEST_F(Routing, NormalInNormalModeStillGreets) {
    struct Case {
        const char* name;
        std::function<void()> type;
        std::function<std::string()> answer;
    };
    const Case cases[] = {
        {"CDC A", [&] { usb_type(kUsbA, "NORMAL\r"); }, [&] { return usb_text(kUsbA); }},
        {"CDC B", [&] { usb_type(kUsbB, "NORMAL\r"); }, [&] { return usb_text(kUsbB); }},
        {"V24", [&] { serial_type(C7kSerial::v24, "NORMAL\r"); },
         [&] { return serial_text(C7kSerial::v24); }},
        {"Pod", [&] { serial_type(C7kSerial::pod, "NORMAL\r"); },
         [&] { return serial_text(C7kSerial::pod); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.type();
        EXPECT_EQ(k.answer(), std::string(kWelcome) + "  *** Normal mode ***\r\n");
    }
    EXPECT_EQ(c().diag.diag_ports, 0);
}

TEST_F(Routing, AClosedPortAllowBitDropsLinesAfterCopyingThem) {
    struct Case {
        C7kSerial port;
        char letter;
        const char* label;
        const char* answer_when_allowed; // to "CAN" typed on the port
    };
    const Case cases[] = {
        {C7kSerial::pod, 'P', "Pod    ", "CSSASN020\r\n"},
        {C7kSerial::v24, 'V', "V24    ", "CA020N\r\n"},
    };
    diag_on_cdc_b();
    usb_type(kUsbB, "SHOW:P SHOW:V\r");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        usb_type(kUsbA, std::string("PORT:") + k.letter + "=OFF\r");
        EXPECT_EQ(usb_text(kUsbA), std::string("PORT:") + k.letter + "=OFF\r\n");
        forget();

        serial_type(k.port, "CAN\r");
        EXPECT_EQ(usb_text(kUsbB), std::string("<-- ") + k.label + "CAN\r");
        EXPECT_FALSE(c().chans.is_on(0));
        EXPECT_EQ(serial_text(k.port), "");

        usb_type(kUsbA, std::string("PORT:") + k.letter + "=ON\r");
        forget();
        serial_type(k.port, "CAN\r");
        EXPECT_TRUE(c().chans.is_on(0));
        EXPECT_EQ(serial_text(k.port), k.answer_when_allowed);
        serial_type(k.port, "CAF\r");
        forget();
    }
}

// A restore raises the erase flag in the Comms task itself; what it means
// for the routing is seen by raising it while lines come in.
TEST_F(Routing, WhileTheEraseFlagIsUpEveryHostLineIsCopiedAndDropped) {
    diag_on_cdc_b();
    usb_type(kUsbB, "SHOW:P SHOW:V SHOW:U\r");
    c().settings.erase_EEPROM = 'Y';
    serial_type(C7kSerial::pod, "CAN\r");
    serial_type(C7kSerial::v24, "CBN\r");
    usb_type(kUsbA, "CCN\r");
    usb_type(kUsbB, "HELP\r");
    EXPECT_EQ(usb_text(kUsbB), "<-- Pod    CAN\r<-- V24    CBN\r<-- CDC A  CCN\r");
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(c().chans.is_on(k)) << "channel " << k;
    EXPECT_EQ(serial_text(C7kSerial::pod), "");
    EXPECT_EQ(serial_text(C7kSerial::v24), "");
    EXPECT_EQ(usb_text(kUsbA), "");

    c().settings.erase_EEPROM = 0;
    usb_type(kUsbA, "CCN\r");
    EXPECT_TRUE(c().chans.is_on(2));
}

// On an open unit the restore blocks the Comms task for about 3 s; host
// lines that arrive meanwhile are dropped, not run once it is over.
TEST_F(Routing, LinesArrivingDuringAFactoryRestoreAreDropped) {
    usb_type(kUsbA, "XFACTORY\r", 50 * kMillisecond);
    serial_type(C7kSerial::v24, "CAN\r", 500 * kMillisecond);
    serial_type(C7kSerial::pod, "CBN\r", 500 * kMillisecond);
    usb_type(kUsbB, "CCN\r", 3 * kSecond);
    EXPECT_NE(usb_text(kUsbA).find("EEPROM Reinitialised.\r\n"), std::string::npos);
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(c().chans.is_on(k)) << "channel " << k;
    EXPECT_EQ(usb_text(kUsbB), "");

    usb_type(kUsbB, "CCN\r");
    EXPECT_TRUE(c().chans.is_on(2));
}

} // namespace
} // namespace c7k_core_test
