// What the three-channel controller answers differently from the
// four-channel one: identity and query codes, channel letters, its own
// commands, the commands it does not have, and the pod lines of selection.
// Each row is a line typed on CDC A of a fresh controller with blank stored
// data, and everything that came back on CDC A and on the pod link.
#include <ostream>
#include <string>

#include "c5x_fixture.hpp"

namespace c5x_test {
namespace {

struct Row {
    const char* line;
    const char* reply; // on CDC A, CR LF line ends
    const char* pod;   // on the pod link
};
std::ostream& operator<<(std::ostream& os, const Row& r) { return os << '"' << r.line << '"'; }

class Differences : public C5x, public ::testing::WithParamInterface<Row> {};

TEST_P(Differences, LineGetsItsReply) {
    const Row& r = GetParam();
    EXPECT_EQ(ask(r.line), r.reply);
    EXPECT_EQ(pod_text(), r.pod);
    EXPECT_EQ(m.restarts(), 0u);
}

constexpr const char* kSerial = "XSERIAL=              \r\n"; // fourteen spaces

// clang-format off
const Row kQueries[] = {
    {"XMODEL", "XMODEL=qV-530\r\n", ""},
    {"XVER", "XFW_VER=1.1.313\r\nXHW_VER=1\r\nXDATA_VER=2.5\r\nXPOD_VER=\r\n", ""},
    {"XSERIAL", kSerial, ""},
    {"LAMS", "LAM:A:365  \r\nLAM:B:470  \r\nLAM:C:530  \r\nLAM:D:---- \r\n", ""},
    {"LAMBDAS", "LAMBDA:A0:365  \r\nLAMBDA:B0:470  \r\nLAMBDA:C0:530  \r\n", ""},
    {"XFW_POD", "XPOD_FW=\r\n", ""},
    {"XHW_POD", "XPOD_HW=\r\n", ""},
    {"CURRENTS", "", ""},
    {"USAGES", "", ""},
    {"XLIVE=YES", "XLIVE=YES\r\n", ""},
    {"XLIVE=NO", "XLIVE=NO\r\n", ""},
    {"OPTION:0?", "OPTION:0=OFF\r\n", ""},
    {"OPTION:3?", "OPTION:3=ON\r\n", ""},
    {"PORT:P?", "PORT:P=ON\r\n", ""},
    {"PORT:P=OFF", "PORT:P=OFF\r\n", "PORT:P=OFF\r\n"},
    {"C?", "CA010F\r\nCB010F\r\nCC010F\r\n", ""},
    {"CSS?", "CSSAXF010BXF010CXF010\r\n", ""},
    {"CB?", "CB010F\r\n", ""},
};
INSTANTIATE_TEST_SUITE_P(Queries, Differences, ::testing::ValuesIn(kQueries));

const Row kChannels[] = {
    // A to C only; the pod is live and takes the CX form.
    {"CAN", "CA010N\r\n", "CA010N\r\n"},
    {"CCF", "CC010F\r\n", "CC010F\r\n"},
    {"CDN", "", ""},
    {"CEN", "", ""},
    {"CHN", "", ""},
    {"CNN", "", ""},
    {"CD?", "", ""},
    {"CAI50", "CA050F\r\n", "CA050F\r\n"},
    {"CBI101", "CB010F\r\n", "CB010F\r\n"},
    {"CA+", "CA011F\r\n", "CA011F\r\n"},
    {"CA-", "CA009F\r\n", "CA009F\r\n"},
    // Selection answers nothing on the port; the pod gets its own line.
    {"CAS", "", "CAS\r\n"},
    {"CCX", "", "CCX\r\n"},
    {"CSX", "", ""},
    // S switches the selected channels (none yet) and answers the CSS line.
    {"CSN", "CSSAXF010BXF010CXF010\r\n", ""},
    {"CSSASN020", "CSSASN020BXF010CXF010\r\n", "CSSASN020BXF010CXF010\r\n"},
    // The group steps scale all three levels: 10 x 11/10, 10 x 9/10.
    {"CS+", "CA011F\r\nCB011F\r\nCC011F\r\n", "CA011F\r\nCB011F\r\nCC011F\r\n"},
    {"CS-", "CA009F\r\nCB009F\r\nCC009F\r\n", "CA009F\r\nCB009F\r\nCC009F\r\n"},
    // A CSS group of a channel this controller lacks ends the line silently.
    {"CSSDSN020", "", ""},
};
INSTANTIATE_TEST_SUITE_P(Channels, Differences, ::testing::ValuesIn(kChannels));

const Row kOwnCommands[] = {
    {"XPOD_VER=2.04", "", ""},
    {"XSETLAM:B=55:455", "", "XSETLAM:B=55:455\r\n"},
    {"XSETLAM:C=80:532nm", "", "XSETLAM:C=70:532nm\r\n"},
    // A and B keep five characters: the sixth byte of their field is the zero.
    {"XSETLAM:A=30:123456", "", "XSETLAM:A=30:12345\r\n"},
    {"XSETLAM:D=30:405", "", ""},
    // What follows the six label characters is read with the label, never run.
    {"XSETLAM:C=40:5321234CAN", "", "XSETLAM:C=40:532123\r\n"},
    {"XMADE=20261218", "", ""},
};
INSTANTIATE_TEST_SUITE_P(OwnCommands, Differences, ::testing::ValuesIn(kOwnCommands));

// Four-channel commands that are read whole and do nothing, though their
// bytes hold commands that would act.
const Row kAbsent[] = {
    {"PRESET:1", "", ""},
    {"PRESAV:2", "", ""},
    {"XPOSRESET:A", "", ""},
    // A keyword whose argument does not fit is dropped alone.
    {"PRESET:", "", ""},
    {"PRESAV:", "", ""},
    {"XPOSRESET:Z", "", ""},
    {"XPOSRESET:", "", ""},
    {"XLABEL:CAN", "CA010N\r\n", "CA010N\r\n"},
    {"XPOS:C?", "", ""},
    {"XPOS:C?+", "", ""},
    {"XLABEL:A0=CAN", "", ""},
    {"LOAD:CAN", "", ""},
    {"MODE:CAN", "", ""},
    {"XPOD_FW=CAN", "", ""},
    {"XPOD_HW=CAN", "", ""},
    {"XFW_BAK:A=CAN", "", ""},
    {"FUNC:A:CAN", "", ""},
    {"XLIVE", "", ""},
    {"XMODE", "", ""},
    {"XMADE", "", ""},
    {"CURVES", "", ""},
    {"XFACTORY", "", ""},
    {"XAMPS:A0=40", "", ""},
    {"TLA=25", "", ""},
    {"FAN", "", ""},
    {"CA050N", "", ""},
    // The accept-and-ignore patterns are not read here: their bytes run.
    {"ATCAN", "CA010N\r\n", "CA010N\r\n"},
    {"XRADCAN", "CA010N\r\n", "CA010N\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Absent, Differences, ::testing::ValuesIn(kAbsent));
// clang-format on

TEST_F(C5x, LevelDigitsAreTheLevelPlusThreeTenthsTruncated) {
    struct Case {
        float level;
        const char* line;
    };
    for (const Case& k : {Case{49.6f, "CA049F\r\n"}, Case{49.7f, "CA050F\r\n"},
                          Case{0.69f, "CA000F\r\n"}, Case{100.4f, "CA100F\r\n"}}) {
        c().drive.Channel_data[0].level = k.level;
        EXPECT_EQ(ask("CA?"), k.line) << k.level;
    }
}

TEST_F(C5x, GroupStepFromAllZeroGivesOnePercentEach) {
    ask("CAI0");
    ask("CBI0");
    ask("CCI0");
    EXPECT_EQ(ask("CS+"), "CA001F\r\nCB001F\r\nCC001F\r\n");
}

TEST_F(C5x, FactoryRestoreBringsTheUserDefaultsBack) {
    ask("CAI50");
    ask("VBL77");
    ask("XSERIAL=QV-9");
    EXPECT_EQ(ask("XVIRGIN", 1200 * kMillisecond), "Erasing ...\r\n(Everything!)\r\nRestored\r\n");
    EXPECT_EQ(ask("CA?"), "CA010F\r\n");
    EXPECT_EQ(ask("V?").substr(0, 16), "VBL005\r\nVCN040\r\n");
    // The factory's own data stay.
    EXPECT_EQ(ask("XSERIAL"), "XSERIAL=QV-9\r\n");
}

TEST_F(C5x, ResetRestartsTheController) {
    ask("RESET", 10 * kMillisecond);
    EXPECT_EQ(m.restarts(), 1u);
    EXPECT_EQ(m.halt_reason(), nullptr); // running again: a fresh start
    EXPECT_NE(m.syslog_text().find("Booting"), std::string::npos);
    EXPECT_EQ(m.syslog_text().find("Start Comms task"), std::string::npos);
    ASSERT_TRUE(m.boot());
    m.usb().open(kUsbA);
    settle(1200 * kMillisecond);
    usb_text();
    EXPECT_EQ(ask("XMODEL"), "XMODEL=qV-530\r\n");
}

// A restart while answers are still on their way to the USB host: the old
// chip's USB device goes with every transfer it had under way.
TEST_F(C5x, ResetWithAnswersInFlightOnTheOtherPort) {
    ASSERT_TRUE(m.usb().send(kUsbA, "XVER\n"));
    ASSERT_TRUE(m.usb().send(kUsbB, "RESET\n"));
    settle(1200 * kMillisecond);
    EXPECT_EQ(m.restarts(), 1u);
    ASSERT_TRUE(m.boot());
    EXPECT_EQ(m.halt_reason(), nullptr);
}

TEST_F(C5x, StoredTextsAreReported) {
    ask("XPOD_VER=2.04abcdefghij");
    ask("XHW_POD=rev C");
    EXPECT_EQ(ask("XVER"),
              "XFW_VER=1.1.313\r\nXHW_VER=1\r\nXDATA_VER=2.5\r\nXPOD_VER=2.04abcdef\r\n");
    EXPECT_EQ(ask("XHW_POD"), "XPOD_HW=rev C\r\n");
    ask("XSERIAL=QV530-0042");
    EXPECT_EQ(ask("XSERIAL"), "XSERIAL=QV530-0042\r\n");
    ask("XSETLAM:A=30:405");
    EXPECT_EQ(ask("LAMS"), "LAM:A:405\r\nLAM:B:470  \r\nLAM:C:530  \r\nLAM:D:---- \r\n");
    EXPECT_EQ(ask("XREAD"),
              std::string("XMODEL=qV-530\r\nXSERIAL=QV530-0042\r\nXFW_VER=1.1.313\r\n") +
                  "XHW_VER=1\r\nXDATA_VER=2.5\r\nXPOD_VER=2.04abcdef\r\n" +
                  "LAM:A:405\r\nLAM:B:470  \r\nLAM:C:530  \r\nLAM:D:---- \r\n");
}

TEST_F(C5x, ModelLetterNeedsTheFactoryUnlockAndStandardHardware) {
    struct Case {
        const char* line;
        const char* model;
    };
    for (const Case& k :
         {Case{"XMODEL=W", "XMODEL=qV-530-Ivory\r\n"}, Case{"XMODEL=B", "XMODEL=qV-520\r\n"},
          Case{"XMODEL=Q", "XMODEL=qV-520\r\n"}, Case{"XMODEL=C", "XMODEL=qV-530\r\n"}}) {
        ask(k.line);
        EXPECT_EQ(ask("XMODEL"), k.model) << k.line;
    }
    EXPECT_EQ(ask("XLOCK", 700 * kMillisecond), "Locked!\r\n");
    ask("XMODEL=W");
    EXPECT_EQ(ask("XMODEL"), "XMODEL=qV-530\r\n");
    EXPECT_EQ(ask("XSERIAL=1"), "Command not available\r\n");
    pod_text();
    EXPECT_EQ(ask("XSETLAM:A=30:405"), "Command not available\r\n");
    EXPECT_EQ(pod_text(), "");
}

TEST(C5xHardware, ModelLetterIsRefusedOnOtherHardware) {
    sim::World world;
    sim::C5xMachine m{world, sim::C5xOptions{{}, 0x01}}; // hardware code 2
    ASSERT_TRUE(m.boot());
    m.usb().open(kUsbA);
    m.run_for(1200 * kMillisecond);
    m.usb().clear_received(kUsbA);
    ASSERT_TRUE(m.usb().send(kUsbA, "XMODEL=W\rXMODEL\rXVER\r"));
    m.run_for(200 * kMillisecond);
    // "XMODEL=W" answers with the model line of what stays stored.
    EXPECT_EQ(m.usb().received_text(kUsbA),
              "XMODEL=qV-530\r\nXMODEL=qV-530\r\nXFW_VER=1.1.313\r\nXHW_VER=2\r\nXDATA_VER=2.5\r\n"
              "XPOD_VER=\r\n");
}

TEST_F(C5x, DisplaySettingsAndUsageCounters) {
    EXPECT_EQ(ask("VBL+"), "VBL006\r\n");
    EXPECT_EQ(pod_text(), "VBL006\r\n");
    EXPECT_EQ(ask("VCN77"), "VCN077\r\n");
    EXPECT_EQ(ask("VCN101"), "");
    c().nv.set_usage(0, 1234);
    const std::string v = ask("V?");
    EXPECT_EQ(v.substr(0, v.find("VUS")), "VBL006\r\nVCN077\r\nVUA1234\r\nVUB0\r\nVUC0\r\n");
}

} // namespace
} // namespace c5x_test

namespace c5x_test {
namespace {

// The USB device names the model and this controller's product id.
TEST_F(C5x, UsbDeviceNamesTheModel) {
    std::vector<std::uint8_t> product = {2 + 2 * 6, 0x03};
    for (char ch : std::string("qV-530")) {
        product.push_back(static_cast<std::uint8_t>(ch));
        product.push_back(0);
    }
    EXPECT_EQ(m.usb().string_descriptors().at(2), product);
    const auto device = m.usb().device_descriptor();
    ASSERT_GE(device.size(), 12u);
    EXPECT_EQ(device[8] | device[9] << 8, 0x0483);
    EXPECT_EQ(device[10] | device[11] << 8, 0x0530);
}

} // namespace
} // namespace c5x_test

namespace c5x_test {
namespace {

TEST_F(C5x, GlobalSwitchingActsOnTheSelectedChannelsOnly) {
    ask("CAS");
    ask("CCS");
    pod_text();
    EXPECT_EQ(ask("CSN"), "CA010N\r\nCC010N\r\nCSSASN010BXF010CSN010\r\n");
    EXPECT_TRUE(m.channel(0).enabled);
    EXPECT_FALSE(m.channel(1).enabled);
    EXPECT_TRUE(m.channel(2).enabled);
    EXPECT_EQ(pod_text(), "CA010N\r\nCC010N\r\n");
    // Option 3 (on by default) selects a channel that is switched on by itself.
    ask("OPTION:3=OFF");
    ask("CBN");
    EXPECT_EQ(ask("CSF"), "CA010F\r\nCC010F\r\nCSSASF010BXN010CSF010\r\n");
    EXPECT_TRUE(m.channel(1).enabled); // switched on by itself, not selected
    EXPECT_FALSE(m.channel(0).enabled);
}

} // namespace
} // namespace c5x_test
