// Behaviour both controllers take from the shared code, checked once and
// run against both images: parser modes and the monitor, port permissions,
// the diagnostics copy of another port's traffic, live reporting, the
// hardware code, report-form preferences, the model letter, the pod's
// display settings, options, the serial text, telemetry subscriptions, the
// factory lock and restore, and a virtual COM port's line whose program
// closed the port before it was answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "sim/machines/c5x_machine.hpp"
#include "sim/machines/c7k_machine.hpp"

namespace {

using sim::kMillisecond;
using sim::kSecond;
// Index of the USB A serial port, passed to the `usb()` calls; the tests use it as the host side
// that sends ordinary commands.
constexpr int kUsbA = 0;
constexpr int kUsbB = 1;

// What differs between the two machines where a shared rule is tried.
template <class M>
struct Facts;
template <>
struct Facts<sim::C7kMachine> {
    static constexpr sim::C7kSerial kPod = sim::C7kSerial::pod;
    // The letter "XMODEL=" stores on this hardware, and its model line.
    static constexpr char kModelLetter = 'T';
    static constexpr const char* kModelLine = "XMODEL=qV-7160\r\n";
    static constexpr sim::Nanos kRestoreTime = 3500 * kMillisecond;
    // What a factory restore answers on an open and on a locked unit.
    static constexpr const char* kRestoreOpen =
        "Erasing ...\r\n(Everything!)\r\nRestoring ...\r\nEEPROM Reinitialised.\r\n";
    static constexpr const char* kRestoreLocked =
        "Erasing ...\r\nCommand not available\r\nRestoring ...\r\nEEPROM Reinitialised.\r\n";
};
template <>
struct Facts<sim::C5xMachine> {
    static constexpr sim::C5xSerial kPod = sim::C5xSerial::pod;
    static constexpr char kModelLetter = 'W';
    static constexpr const char* kModelLine = "XMODEL=qV-530-Ivory\r\n";
    static constexpr sim::Nanos kRestoreTime = 1500 * kMillisecond;
    static constexpr const char* kRestoreOpen = "Erasing ...\r\n(Everything!)\r\nRestored\r\n";
    static constexpr const char* kRestoreLocked =
        "Erasing ...\r\nCommand not available\r\nRestored\r\n";
};

template <class M>
class BothControllers : public ::testing::Test {
  protected:
    void SetUp() override { start(); }
    void start() {
        ASSERT_TRUE(m.boot());
        ASSERT_TRUE(m.run_until([&] { return m.usb().configured(); }, kSecond));
        m.usb().open(kUsbA);
        m.usb().open(kUsbB);
        m.run_for(1500 * kMillisecond);
        m.usb().clear_received(kUsbA);
        m.usb().clear_received(kUsbB);
        pod_text();
    }
    // Lets every scheduled write reach the EEPROM, then cycles the power.
    void restart() {
        ASSERT_TRUE(m.run_until([&] { return !m.writes_pending(); }, 15 * kSecond));
        m.power_cycle();
        start();
    }
    void wait_for_writes() {
        ASSERT_TRUE(m.run_until([&] { return !m.writes_pending(); }, 15 * kSecond));
    }
    std::string type(int port, const std::string& line, sim::Nanos wait = 150 * kMillisecond) {
        EXPECT_TRUE(m.usb().send(port, line + "\r"));
        m.run_for(wait);
        std::string t = m.usb().received_text(port);
        m.usb().clear_received(port);
        return t;
    }
    // Sends a line from the pod and returns what came back to the pod.
    std::string from_pod(const std::string& line, sim::Nanos wait = 150 * kMillisecond) {
        pod().send(line + "\r");
        m.run_for(wait);
        return pod_text();
    }
    sim::Peer& pod() { return m.peer(Facts<M>::kPod); }
    std::string pod_text() { return pod().take_text(); }
    std::string text(int port) {
        std::string t = m.usb().received_text(port);
        m.usb().clear_received(port);
        return t;
    }

    // Must stay ahead of `m`, which is constructed from it and has to be destroyed first.
    sim::World world;
    M m{world};
};

using Machines = ::testing::Types<sim::C7kMachine, sim::C5xMachine>;
TYPED_TEST_SUITE(BothControllers, Machines);

// The lines of a text that start with one of the prefixes: what is left
// once the periodic status and telemetry lines are set aside.
std::string lines_of(const std::string& text, std::initializer_list<const char*> prefixes) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        for (const char* p : prefixes)
            if (line.rfind(p, 0) == 0) kept += line;
        at = end;
    }
    return kept;
}

constexpr const char* kWelcome = "Velkorn Quorvane\r\nHello, pleased to meet you.\r\n";

// The steps are one conversation on port B, and each answer depends on the mode the steps before
// it left behind.
TYPED_TEST(BothControllers, ModeKeywordsOfBothParsers) {
    const std::string welcome = kWelcome;
    const std::string diag_help =
        "Monitor comms streams by:\r\nSHOW:P to show Pod comms\r\nSHOW:S to show Syslog\r\n"
        "SHOW:U to show USB A comms\r\nSHOW:V to show V24 comms\r\nSHOW:W to show USB B comms\r\n"
        "Hide:[PSUVW] to stop monitoring\r\n(You can't monitor yourself)\r\n";
    const std::string monitor_help = "QUIT     revert to standard commands operation.\r\n"
                                     "NORMAL   revert to standard commands operation.\r\n"
                                     "DIAG     switch to Diagnostics operation.\r\n\r\n";
    struct Step {
        const char* line;
        std::string answer;
    };
    // An empty answer means the keyword is ignored in the current mode: `MONITOR` when already in
    // monitor mode, and lower-case `help` or `NORMAL` in diagnostics mode, which is left with
    // `QUIT`. Changing mode repeats the welcome, while `XMODE` reports the mode without it.
    const Step steps[] = {
        {"MONITOR", welcome + "  *** Monitor mode ***\r\n"},
        {"HELP", monitor_help},
        {"XMODE", "  *** Monitor mode ***\r\n"},
        // Host commands mean nothing in monitor mode.
        {"XMODEL", "  *** Monitor mode ***\r\n"},
        {"MONITOR", ""},
        {"DIAG", welcome + "  *** Diagnostics mode ***\r\n"},
        {"HELP", diag_help},
        {"MONITOR", welcome + "  *** Monitor mode ***\r\n"},
        {"NORMAL", welcome + "  *** Normal mode ***\r\n"},
        {"MONITOR", welcome + "  *** Monitor mode ***\r\n"},
        {"QUIT", welcome + "  *** Normal mode ***\r\n"},
        // Two keywords on one line run in turn.
        {"DIAG", welcome + "  *** Diagnostics mode ***\r\n"},
        {"XMODE HELP", "  *** Diagnostics mode ***\r\n" + diag_help},
        {"help", ""},
        {"NORMAL", ""},
        {"QUIT", welcome + "  *** Normal mode ***\r\n"},
    };
    for (const Step& s : steps) {
        // Names the typed line in a failure. One missed mode change can make later steps fail too,
        // so the first failure is the one to read.
        SCOPED_TRACE(s.line);
        EXPECT_EQ(this->type(kUsbB, s.line), s.answer);
    }
}

// The first three coding straps, the first the lowest bit, give the
// hardware code less one.
TYPED_TEST(BothControllers, HardwareCodeIsTheFirstThreeStrapsPlusOne) {
    const struct {
        std::uint8_t straps;
        const char* line;
    } cases[] = {{0x00, "XHW_VER=1\r\n"},
                 {0x01, "XHW_VER=2\r\n"},
                 {0x06, "XHW_VER=7\r\n"},
                 {0x07, "XHW_VER=8\r\n"}};
    auto& m = this->m;
    for (const auto& c : cases) {
        // The straps change before the power cycle, so the firmware starts with them in place. The
        // restart also undoes the work of `SetUp`, hence the repeated wait, open and clear.
        m.set_coding_straps(c.straps);
        m.power_cycle();
        ASSERT_TRUE(m.boot());
        ASSERT_TRUE(m.run_until([&] { return m.usb().configured(); }, kSecond));
        m.usb().open(kUsbA);
        m.run_for(1500 * kMillisecond);
        m.usb().clear_received(kUsbA);
        const std::string answer = this->type(kUsbA, "XVER");
        // Searches the answer because `XVER` may report more than this line. For 0x06 the strap
        // value is 6 and the expected code 7. The `int{}` makes the straps print as a number, not
        // as a character.
        EXPECT_NE(answer.find(c.line), std::string::npos) << int{c.straps} << ": " << answer;
    }
}

// A port may switch itself off and still gets that answer; after that its commands bring nothing
// until port B turns it on again.
TYPED_TEST(BothControllers, ABlockedPortIsIgnoredUntilAnotherOpensIt) {
    EXPECT_EQ(this->type(kUsbA, "PORT:A=OFF"), "PORT:A=OFF\r\n");
    EXPECT_EQ(this->type(kUsbA, "XLIVE=YES"), "");
    EXPECT_EQ(this->type(kUsbB, "PORT:A?"), "PORT:A=OFF\r\n");
    EXPECT_EQ(this->type(kUsbB, "PORT:A=ON"), "PORT:A=ON\r\n");
    // Exactly one answer is expected, so the line typed while the port was blocked must not be
    // carried out late.
    EXPECT_EQ(this->type(kUsbA, "XLIVE=YES"), "XLIVE=YES\r\n");
}

TYPED_TEST(BothControllers, DiagnosticsPortSeesAnotherPortsTraffic) {
    this->type(kUsbB, "DIAG");
    this->type(kUsbB, "SHOW:U");
    EXPECT_EQ(this->type(kUsbA, "XLIVE=NO"), "XLIVE=NO\r\n");
    // The copy reached port B while `type` was running time for port A, so it only has to be
    // collected.
    const std::string copy = this->text(kUsbB);
    EXPECT_NE(copy.find("CDC A  XLIVE=NO"), std::string::npos) << copy;
    // A wrong tag is answered with the tags this machine accepts; the C7k has A to D in addition
    // to the five shared ones.
    EXPECT_EQ(
        this->type(kUsbB, "SHOW:X"),
        "? -- Valid tags are " +
            std::string(std::is_same_v<TypeParam, sim::C7kMachine> ? "[ABCDPSUVW]" : "[PSUVW]") +
            "\r\n");
}

// "PREF:CS" and "PREF:CX" answer and move the requester between the forms;
// any other byte after the "C" neither answers nor moves it, but the masks
// are scheduled all the same.
TYPED_TEST(BothControllers, PreferenceAnswersMovesThePortAndIsKept) {
    const struct {
        const char* line;
        const char* answer;
        const char* state_starts; // what "CA?" then starts with
        bool scheduled;
    } steps[] = {
        {"PREF:CS", "PREFER CSS\r\n", "CSSA", true},  {"PREF:CQ", "", "CSSA", true},
        {"PREF:CX", "PREFER CX\r\n", "CA", true},     {"PREF:XS", "", "CA", false},
        {"PREF:CSS", "PREFER CSS\r\n", "CSSA", true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.line);
        this->wait_for_writes();
        EXPECT_EQ(this->type(kUsbA, s.line), s.answer);
        EXPECT_EQ(this->m.writes_pending(), s.scheduled);
        EXPECT_EQ(this->type(kUsbA, "CA?").rfind(s.state_starts, 0), 0u);
    }
    this->restart();
    EXPECT_EQ(this->type(kUsbA, "CA?").rfind("CSSA", 0), 0u) << "the preference survives";
}

TYPED_TEST(BothControllers, ModelLetterAnswersTheModelLineAndTellsThePod) {
    using F = Facts<TypeParam>;
    const std::string stored = this->type(kUsbA, "XMODEL");
    ASSERT_EQ(stored.rfind("XMODEL=", 0), 0u);
    // A letter that names no model of this controller changes nothing.
    EXPECT_EQ(this->type(kUsbA, "XMODEL=Q"), stored);
    EXPECT_EQ(lines_of(this->pod_text(), {"XMODEL"}), stored);
    const std::string letter = std::string("XMODEL=") + F::kModelLetter;
    EXPECT_EQ(this->type(kUsbA, letter), F::kModelLine);
    EXPECT_EQ(lines_of(this->pod_text(), {"XMODEL"}), F::kModelLine);
    EXPECT_EQ(this->type(kUsbA, "XMODEL"), F::kModelLine);
    // The pod asking gets the line once.
    EXPECT_EQ(lines_of(this->from_pod(letter), {"XMODEL"}), F::kModelLine);
    this->restart();
    EXPECT_EQ(this->type(kUsbA, "XMODEL"), F::kModelLine) << "the model letter is kept";

    EXPECT_EQ(this->type(kUsbA, "XLOCK", 700 * kMillisecond), "Locked!\r\n");
    this->pod_text();
    EXPECT_EQ(this->type(kUsbA, "XMODEL=Q"),
              std::string("Command not available\r\n") + F::kModelLine);
    EXPECT_EQ(lines_of(this->pod_text(), {"XMODEL", "Command"}), "");
}

// The pod's display settings: who is told, and that a step from the pod is
// kept like any other.
TYPED_TEST(BothControllers, DisplaySettingsTellThePodOnceAndAreKept) {
    const struct {
        bool from_pod;
        const char* line;
        const char* to_requester; // CDC A when the pod did not ask
        const char* to_pod;
    } steps[] = {
        {true, "VCN+", "", "VCN041\r\n"},
        {true, "VCN-", "", "VCN040\r\n"},
        {true, "VBL+", "", "VBL006\r\nVBL006\r\n"},
        {true, "VBL-", "", "VBL005\r\n"},
        {false, "VCN+", "VCN041\r\n", "VCN041\r\n"},
        {false, "VBL-", "VBL004\r\n", "VBL004\r\n"},
        {false, "VBL+", "VBL005\r\n", "VBL005\r\n"},
        {false, "VCN60", "VCN060\r\n", ""},
        {true, "VBL30", "", ""},
        {false, "VCN101", "", ""},
        {true, "VCN+", "", "VCN061\r\n"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.from_pod ? "pod " : "CDC A ") + s.line);
        if (s.from_pod) {
            EXPECT_EQ(lines_of(this->from_pod(s.line), {"VBL", "VCN"}), s.to_pod);
            EXPECT_EQ(this->text(kUsbA), "");
        } else {
            EXPECT_EQ(this->type(kUsbA, s.line), s.to_requester);
            EXPECT_EQ(lines_of(this->pod_text(), {"VBL", "VCN"}), s.to_pod);
        }
    }
    this->restart();
    EXPECT_EQ(this->type(kUsbA, "V?").substr(0, 16), "VBL030\r\nVCN061\r\n");
}

// The option line answers every "OPTION:" command; only options 0 to 3
// have a bit.
TYPED_TEST(BothControllers, OptionCommandsAlwaysAnswerTheirLine) {
    const struct {
        const char* line;
        const char* answer;
    } steps[] = {
        {"OPTION:4=ON", "OPTION:4=OFF\r\n"},  {"OPTION:4?", "OPTION:4=OFF\r\n"},
        {"OPTION:2=OFF", "OPTION:2=OFF\r\n"}, {"OPTION:2?", "OPTION:2=OFF\r\n"},
        {"OPTION:0=ON", "OPTION:0=ON\r\n"},   {"OPTION:0=OFF", "OPTION:0=OFF\r\n"},
        {"OPTION:3?", "OPTION:3=ON\r\n"},     {"OPTION:31=ON", "OPTION:31=OFF\r\n"},
    };
    for (const auto& s : steps) EXPECT_EQ(this->type(kUsbA, s.line), s.answer) << s.line;
    this->restart();
    EXPECT_EQ(this->type(kUsbA, "OPTION:2?"), "OPTION:2=OFF\r\n");
}

TYPED_TEST(BothControllers, SerialTextKeepsFifteenCharacters) {
    const struct {
        const char* line;
        const char* answer;
    } steps[] = {
        {"XSERIAL=QV-9", "XSERIAL=QV-9\r\n"},
        {"XSERIAL=ABCDEFGHIJKLMNOPQ", "XSERIAL=ABCDEFGHIJKLMNO\r\n"},
        {"XSERIAL=ABCDEFGHIJKLMNO", "XSERIAL=ABCDEFGHIJKLMNO\r\n"},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(this->type(kUsbA, s.line), "") << s.line;
        EXPECT_EQ(this->type(kUsbA, "XSERIAL"), s.answer) << s.line;
    }
    this->restart();
    EXPECT_EQ(this->type(kUsbA, "XSERIAL"), "XSERIAL=ABCDEFGHIJKLMNO\r\n");
}

// "T?" and "TX" subscribe and unsubscribe the requester alone: a USB port
// leaving does not stop the pod's temperature lines.
TYPED_TEST(BothControllers, TelemetrySubscriptionsArePerPort) {
    EXPECT_EQ(this->type(kUsbA, "T?"), "T?\r\n");
    EXPECT_EQ(this->from_pod("T?").rfind("T?\r\n", 0), 0u);
    EXPECT_EQ(this->type(kUsbA, "TX"), "");
    this->m.run_for(4 * kSecond);
    EXPECT_NE(this->pod_text().find("TSA"), std::string::npos) << "the pod is still subscribed";
    this->from_pod("TX");
    this->m.run_for(4 * kSecond);
    EXPECT_EQ(this->pod_text().find("TSA"), std::string::npos);
}

// Every setting of the pod's input tells the pod, changed or not.
TYPED_TEST(BothControllers, PodPortSettingTellsThePod) {
    const struct {
        const char* line;
        const char* answer;
        const char* to_pod;
    } steps[] = {
        {"PORT:P=ON", "PORT:P=ON\r\n", "PORT:P=ON\r\n"},
        {"PORT:P=OFF", "PORT:P=OFF\r\n", "PORT:P=OFF\r\n"},
        {"PORT:P=OFF", "PORT:P=OFF\r\n", "PORT:P=OFF\r\n"},
        {"PORT:P?", "PORT:P=OFF\r\n", ""},
        {"PORT:V=OFF", "PORT:V=OFF\r\n", ""},
        {"PORT:P=ON", "PORT:P=ON\r\n", "PORT:P=ON\r\n"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.line);
        EXPECT_EQ(this->type(kUsbA, s.line), s.answer);
        EXPECT_EQ(lines_of(this->pod_text(), {"PORT"}), s.to_pod);
    }
}

// The lines a factory restore answers, without the stored data's own
// progress lines.
std::string restore_lines(const std::string& text) {
    return lines_of(text, {"Erasing", "(Everything", "Command", "Restor", "EEPROM"});
}

// Lines that arrive while the factory settings are restored are dropped,
// not run once the restore is over, and the defaults are what is stored.
TYPED_TEST(BothControllers, LinesDuringAFactoryRestoreAreDroppedAndDefaultsStored) {
    EXPECT_EQ(this->type(kUsbA, "VCN60"), "VCN060\r\n");
    this->wait_for_writes();
    ASSERT_TRUE(this->m.usb().send(kUsbA, "XVIRGIN\r"));
    this->m.run_for(200 * kMillisecond);
    ASSERT_TRUE(this->m.usb().send(kUsbA, "CAI77\r"));
    ASSERT_TRUE(this->m.usb().send(kUsbB, "CAI78\r"));
    this->m.run_for(Facts<TypeParam>::kRestoreTime);
    const std::string answer = this->text(kUsbA);
    const std::string during = answer + this->text(kUsbB);
    EXPECT_EQ(during.find("CA07"), std::string::npos) << during;
    EXPECT_EQ(restore_lines(answer), Facts<TypeParam>::kRestoreOpen) << answer;
    const std::string state = this->type(kUsbA, "CA?");
    EXPECT_EQ(state.find("07"), std::string::npos) << state;
    // The port serves lines again.
    EXPECT_EQ(this->type(kUsbA, "OPTION:3?"), "OPTION:3=ON\r\n");
    this->restart();
    EXPECT_EQ(this->type(kUsbA, "V?").substr(0, 16), "VBL005\r\nVCN040\r\n")
        << "the defaults are stored";
}

// "XLOCK" closes the factory commands half a second later, for good: a
// locked unit refuses them, keeps its factory texts through a restore and
// stays locked after a restart.
TYPED_TEST(BothControllers, ALockedUnitRefusesFactoryCommandsAndKeepsItsRecord) {
    EXPECT_EQ(this->type(kUsbA, "XSERIAL=KEEP-1"), "");
    EXPECT_EQ(this->type(kUsbA, "XLOCK", 400 * kMillisecond), "");
    this->m.run_for(200 * kMillisecond);
    EXPECT_EQ(this->text(kUsbA), "Locked!\r\n");
    const struct {
        const char* line;
        const char* answer;
    } refused[] = {
        {"XSERIAL=OTHER", "Command not available\r\n"},
        {"XSERIAL", "XSERIAL=KEEP-1\r\n"},
        {"XMADE=2031", "Command not available\r\n"},
    };
    for (const auto& r : refused) EXPECT_EQ(this->type(kUsbA, r.line), r.answer) << r.line;

    ASSERT_TRUE(this->m.usb().send(kUsbA, "XVIRGIN\r"));
    this->m.run_for(Facts<TypeParam>::kRestoreTime + 200 * kMillisecond);
    const std::string answer = this->text(kUsbA);
    EXPECT_EQ(restore_lines(answer), Facts<TypeParam>::kRestoreLocked) << answer;
    EXPECT_EQ(this->type(kUsbA, "XSERIAL"), "XSERIAL=KEEP-1\r\n");

    this->restart();
    for (const auto& r : refused) EXPECT_EQ(this->type(kUsbA, r.line), r.answer) << r.line;
}

} // namespace

TYPED_TEST(BothControllers, ALineWhoseProgramClosedThePortIsNotAnsweredToTheNextOne) {
    auto& m = this->m;
    // Until its settings are in use the controller reads no lines, so the
    // first program's request is still in the port when it closes and the
    // next program opens and asks the same.
    m.power_cycle();
    ASSERT_TRUE(m.run_until([&] { return m.usb().configured(); }, kSecond));
    m.usb().open(kUsbA);
    ASSERT_TRUE(m.usb().send(kUsbA, "XMODEL\r"));
    m.run_for(kMillisecond);
    ASSERT_EQ(lines_of(m.usb().received_text(kUsbA), {"XMODEL="}), "") << "answered already";
    m.usb().close(kUsbA);
    m.usb().open(kUsbA);
    ASSERT_TRUE(m.usb().send(kUsbA, "XMODEL\r"));
    ASSERT_TRUE(m.boot());
    m.run_for(500 * kMillisecond);
    const std::string got = this->text(kUsbA);
    // One model line: the second program's, after its welcome.
    const std::string model = lines_of(got, {"XMODEL="});
    EXPECT_EQ(std::count(model.begin(), model.end(), '\n'), 1) << got;
    EXPECT_LT(got.find(kWelcome), got.find("XMODEL=")) << got;
}
