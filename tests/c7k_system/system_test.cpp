// Whole-controller scenarios through the real ports, in virtual time.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sim/machines/c7k_machine.hpp"

using sim::C7kMachine;
using sim::C7kSerial;
using sim::kMillisecond;
using sim::kSecond;

namespace {

constexpr int kCdcA = 0;

// A booted controller with a host that has opened CDC A.
struct Booted : ::testing::Test {
    sim::World world;
    C7kMachine m{world};
    void SetUp() override {
        ASSERT_TRUE(m.boot());
        m.run_for(500 * kMillisecond);
        ASSERT_TRUE(m.usb().configured());
        m.usb().open(kCdcA);
        m.run_for(50 * kMillisecond);
    }
    std::string host_text() {
        std::string t = m.usb().received_text(kCdcA);
        m.usb().clear_received(kCdcA);
        return t;
    }
    std::string command(const std::string& line, sim::Nanos wait = 50 * kMillisecond) {
        host_text();
        m.usb().send(kCdcA, line);
        m.run_for(wait);
        return host_text();
    }
};

// An instrument wires a controller's serial port to another MCU's end: the
// far end hears the controller and the default peer of that port nothing.
TEST(Wiring, AControllerPortWiredToAnotherEndServesItAndNotItsPeer) {
    sim::World world;
    C7kMachine m{world};
    sim::Peer far{world.clock()};
    m.power_on();
    m.detach_peer(C7kSerial::v24);
    std::optional<sim::SerialLink> link;
    link.emplace(m.serial_end(C7kSerial::v24), sim::SerialEnd{far.tx_lane(), far});
    ASSERT_TRUE(m.boot());
    m.run_for(2 * kSecond); // the Comms task serves the ports a while after start
    far.take_text();
    far.send("CAN\r");
    m.run_for(150 * kMillisecond);
    const std::vector<sim::Peer::Line> lines = far.take_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().text, "CA020N");
    EXPECT_TRUE(m.peer(C7kSerial::v24).received().empty());
    link.reset(); // before the chip, whose end it holds
}

} // namespace

TEST_F(Booted, OpeningCdcAGreetsTheHost) {
    sim::World fresh_world;
    C7kMachine fresh{fresh_world};
    ASSERT_TRUE(fresh.boot());
    fresh.run_for(500 * kMillisecond);
    fresh.usb().open(kCdcA);
    fresh.run_for(50 * kMillisecond);
    EXPECT_EQ(fresh.usb().received_text(kCdcA),
              "Velkorn Quorvane\r\nHello, pleased to meet you.\r\n");
}

TEST_F(Booted, CanSwitchesChannelAOnAndTellsPodAndModule) {
    m.peer(C7kSerial::pod).take_text();
    m.peer(C7kSerial::chan_a).take_text();
    EXPECT_EQ(command("CAN\r\n"), "CA020N\r\n");
    EXPECT_EQ(m.peer(C7kSerial::pod).take_text(), "CSSASN020\r\n");
    EXPECT_EQ(m.peer(C7kSerial::chan_a).take_text(), "CSSASN020EXF020\r\n");
}

namespace {

// The twenty LED labels a blank unit starts with, records 0 to 19.
constexpr const char* kDefaultLabels[20] = {"365", "385", "405", "435", "460", "470", "490",
                                            "500", "525", "550", "580", "595", "635", "660",
                                            "740", "770", "ANA", "ANB", "ANC", "AND"};

} // namespace

TEST(FirstStart, ABlankEepromReceivesTheDefaults) {
    sim::World world;
    C7kMachine m{world};
    ASSERT_TRUE(m.boot());
    // User pages follow one per pass from about 2 s on; the positioners'
    // rest positions, stored once they have homed, 2 s after that.
    m.run_for(10 * kSecond);
    using controller7k::LedRecord;
    using controller7k::UsrData;
    constexpr std::uint32_t kUsrStart = 2 * sim::Eeprom::kPageSize;
    const std::vector<std::uint8_t> usr = m.eeprom().read(kUsrStart, sizeof(UsrData));
    EXPECT_EQ(usr[offsetof(UsrData, valid)], 1);
    for (std::size_t r = 0; r < 20; ++r) {
        const std::size_t at =
            offsetof(UsrData, led) + r * sizeof(LedRecord) + offsetof(LedRecord, label);
        std::string label(kDefaultLabels[r]);
        label.resize(5, '\0');
        EXPECT_EQ(std::string(usr.begin() + static_cast<long>(at),
                              usr.begin() + static_cast<long>(at + 5)),
                  label)
            << "record " << r;
    }
    // The whole stored record is the one in use.
    EXPECT_EQ(0, std::memcmp(usr.data(), &m.image().nv.Usr_Data, sizeof(UsrData)));
    EXPECT_EQ(m.eeprom().read(511 * sim::Eeprom::kPageSize, 1)[0], 1) << "system record valid";
}

TEST_F(Booted, SavedSettingsSurviveAPowerCycle) {
    EXPECT_EQ(command("CAI55\r"), "CA055F\r\n");
    EXPECT_EQ(command("SAVE\r"), "");
    m.run_for(3 * kSecond);
    m.power_cycle();
    ASSERT_TRUE(m.boot());
    m.run_for(500 * kMillisecond);
    m.usb().open(kCdcA);
    m.run_for(50 * kMillisecond);
    EXPECT_EQ(command("CA?\r"), "CA055F\r\n");
}

TEST_F(Booted, ALockedUnitRestoresOnlyItsUserData) {
    EXPECT_EQ(command("XSERIAL=SN4711\r"), "");
    EXPECT_EQ(command("XAMPS:A0=45\r"), "");
    EXPECT_EQ(command("CAI70\r"), "CA070F\r\n");
    EXPECT_EQ(command("XLOCK\r", kSecond), "Locked!\r\n");
    const auto& sys = m.image().nv.Sys_Data;
    ASSERT_EQ(sys.led_cal[0].amps, 45);

    // The restore blocks the command task for about 3 s; its lines come as it goes.
    EXPECT_EQ(command("XFACTORY\r", 4 * kSecond),
              "Erasing ...\r\n"
              "Command not available\r\n"
              "Erase Usr Data\r\n" // the stored-data layer's own notes to CDC A
              "Restoring ...\r\n"
              "Initlialise User Data\r\n"
              "EEPROM Reinitialised.\r\n");
    EXPECT_EQ(std::string(sys.serial, 6), "SN4711");
    EXPECT_EQ(sys.led_cal[0].amps, 45);
    EXPECT_EQ(sys.unlocked, 0);
    EXPECT_EQ(command("CA?\r"), "CA020F\r\n") << "the user data are back at their defaults";
    EXPECT_EQ(command("XAMPS:A0=50\r"), "Command not available\r\n");
}
