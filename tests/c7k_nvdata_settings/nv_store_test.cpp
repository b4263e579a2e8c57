// Start-up load and validation of the stored records, and the timing of the
// page writes, observed on the EEPROM chip.
#include <functional>

#include "rig.hpp"

namespace nv_test {
namespace {

using controller7k::SysData;
using controller7k::UsageData;
using controller7k::UsrData;

// Boots a simulated controller on prepared or blank chip contents and judges it by two witnesses:
// the records it holds in RAM and the chip's bytes with their log of finished page writes. Chip
// contents must be stored before boot, because start-up loads and repairs them. A change made
// later marks pages, which are written after a hold-off, so the tests run simulated time forward
// before they look at the chip. Page 0 holds the usage record, pages 2 to 6 the user record and
// page 511 the system record. The lock and restore tests also read the answers on the V24 port.
constexpr std::uint16_t kAllStartupBits = 0x803E;

TEST_F(Rig, BlankChipTakesTheDefaultsAndWritesThemBackInTheirOrder) {
    ASSERT_TRUE(m.boot());
    const Nanos t0 = m.now();
    // The mask holds bits 1 to 5 and bit 15. Comparing the masked value with the mask demands all
    // six, where a test for non-zero would pass with one.
    EXPECT_EQ(nv().data_collected & kAllStartupBits, kAllStartupBits);
    EXPECT_NE(nv().extended_commands_allowed, 0) << "a blank unit starts open";
    m.run_for(3 * kSecond);

    const auto w = writes_since(0);
    ASSERT_FALSE(w.empty());
    // The system page takes the first write slot, which a clean start gives to the usage page.
    EXPECT_EQ(w[0].page, 511);
    // The third pass of the periodic loop, each pass 50 ms.
    EXPECT_GT(w[0].time - t0, 120 * kMillisecond);
    EXPECT_LT(w[0].time - t0, 200 * kMillisecond);
    // The user pages from about 2 s on, one a pass. (Homing may add a write
    // of the system page with the positions it found.)
    std::vector<sim::Eeprom::PageWrite> user;
    for (const auto& x : w) {
        EXPECT_NE(x.page, 0) << "the usage write was displaced";
        if (x.page >= 2 && x.page <= 6) user.push_back(x);
    }
    // More than five entries are allowed, since a positioner arrival marks page 2 again; the first
    // five must still be pages 2 to 6 in order.
    ASSERT_GE(user.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(user[i].page, i + 2);
    EXPECT_GT(user[0].time - t0, 1900 * kMillisecond);
    EXPECT_LT(user[0].time - t0, 2300 * kMillisecond);
    for (int i = 1; i < 5; ++i) EXPECT_LT(user[i].time - user[i - 1].time, 100 * kMillisecond);

    SysData on_chip = chip_record<SysData>(chip(), kSysAddress);
    SysData expected = controller7k::default_Sys_Data();
    expected.unlocked = 1; // opened
    // Homing may already have stored measured positions, so these are taken from the chip and the
    // comparison covers the rest of the record.
    for (int r = 0; r < 16; ++r) expected.led_cal[r].motor_pos = on_chip.led_cal[r].motor_pos;
    EXPECT_EQ(std::memcmp(&on_chip, &expected, sizeof on_chip), 0);
    UsrData usr_on_chip = chip_record<UsrData>(chip(), kUsrAddress);
    UsrData usr_default = controller7k::default_Usr_Data();
    // The rest positions also change as positioners arrive, so they are left out of the comparison
    // in the same way.
    std::memcpy(usr_default.rest_pos, usr_on_chip.rest_pos, sizeof usr_default.rest_pos);
    EXPECT_EQ(std::memcmp(&usr_on_chip, &usr_default, sizeof usr_default), 0);

    const std::string log = syslog();
    for (const char* text :
         {"Copy NV data to userspace\n", "Initialise System Data\n", "Initialise Usage Data\n",
          "Initialise User Data\n", "Start SPI task\n"})
        EXPECT_NE(log.find(text), std::string::npos) << text;
}

// Continues the blank-chip case: page 511 took the slot of the usage write, and the next turn
// comes about 300 s after boot. Exactly one write of page 0 in 320 s shows that the displaced one
// was neither made early nor repeated.
TEST_F(Rig, UsageWriteDisplacedAtFirstStartFollowsAtTheNextUsageTurn) {
    ASSERT_TRUE(m.boot());
    const Nanos t0 = m.now();
    m.run_for(320 * kSecond);
    std::vector<sim::Eeprom::PageWrite> usage;
    for (const auto& w : writes_since(0))
        if (w.page == 0) usage.push_back(w);
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_GT(usage[0].time - t0, 280 * kSecond);
    EXPECT_LT(usage[0].time - t0, 310 * kSecond);
    const UsageData d = chip_record<UsageData>(chip(), kUsageAddress);
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.end_marker, controller7k::kUsageEndMarker);
    EXPECT_GT(d.sys_usage, 250u) << "the Ticker counts a second at a time";
}

// What a start with valid but faulty records repairs, and which pages that
// rewrites within the first three seconds.
struct RepairCase {
    const char* name;
    std::function<void(SysData&, UsrData&, UsageData&)> prepare;
    // Page 2 can't be listed even when a repair rewrites it, because the helper that collects the
    // pages filters it out.
    std::vector<int> pages; // written, beyond the usage page and the rest positions on page 2
    std::function<void(controller7k::NvStore&)> check;
};

class Repairs : public Rig, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(Repairs, StartUpRepairsAndRewrites) {
    const RepairCase& k = GetParam();
    SysData s = stored_sys(1);
    UsrData u = controller7k::default_Usr_Data();
    UsageData d = controller7k::default_Usage_Data();
    // The records start out valid, so each case spoils just the fields it names, and it must do so
    // before they are stored.
    k.prepare(s, u, d);
    store(s);
    store(u);
    store(d);
    boot_and_settle();
    // Compares distinct pages in the order of their first write, so a page written twice counts
    // once.
    EXPECT_EQ(pages_beyond_arrivals(0), k.pages);
    k.check(nv());
    // What is in use is what the chip now holds.
    const UsrData u_chip = chip_record<UsrData>(chip(), kUsrAddress);
    EXPECT_EQ(std::memcmp(&u_chip, &usr(), sizeof u_chip), 0);
    const SysData s_chip = chip_record<SysData>(chip(), kSysAddress);
    // A locked unit does not write its system page, so its record in RAM may run ahead of the chip
    // and can't be compared.
    if (nv().extended_commands_allowed != 0) {
        EXPECT_EQ(std::memcmp(&s_chip, &sys(), sizeof s_chip), 0);
    }
}

// Each case spoils the stored records, then gives the expected pages and a check of the values in
// use. In OptionZeroSet the stored 0x0F has bit 0 set, and start-up clears the whole word to 0
// instead of dropping that one bit.
const RepairCase kRepairCases[] = {
    {"Clean",
     [](SysData&, UsrData&, UsageData&) {},
     {},
     [](controller7k::NvStore& nv) {
         EXPECT_EQ(nv.Usr_Data.cx_ports, 0x00D0);
         EXPECT_EQ(nv.extended_commands_allowed, 1);
     }},
    {"ReportFormsNotComplementary",
     [](SysData&, UsrData& u, UsageData&) { u.css_ports = 0x0020; },
     {6},
     [](controller7k::NvStore& nv) {
         // cx_ports wins and css_ports is rebuilt as its complement in the low byte: 0xFF minus
         // 0xD0 is 0x2F, so no bit is in both and none is in neither.
         EXPECT_EQ(nv.Usr_Data.cx_ports, 0x00D0);
         EXPECT_EQ(nv.Usr_Data.css_ports, 0x002F);
     }},
    {"OptionZeroSet",
     [](SysData&, UsrData& u, UsageData&) { u.options = 0x0F; },
     {6},
     [](controller7k::NvStore& nv) { EXPECT_EQ(nv.Usr_Data.options, 0u); }},
    {"ForeignModelOpenUnitIsRewrittenUnchanged",
     [](SysData& s, UsrData&, UsageData&) { s.model = 'X'; },
     {511},
     [](controller7k::NvStore& nv) { EXPECT_EQ(nv.Sys_Data.model, 'X'); }},
    {"ForeignModelLockedUnitWritesNothing",
     [](SysData& s, UsrData&, UsageData&) {
         s.model = 'X';
         // With the lock set the foreign model stays as it is, and page 511, which the open unit
         // rewrites, is left alone.
         s.unlocked = 0;
     },
     {},
     [](controller7k::NvStore& nv) {
         EXPECT_EQ(nv.Sys_Data.model, 'X');
         EXPECT_EQ(nv.extended_commands_allowed, 0);
     }},
    {"BlankSystemRecord",
     [](SysData& s, UsrData&, UsageData&) { std::memset(&s, 0xFF, sizeof s); },
     {511},
     [](controller7k::NvStore& nv) {
         EXPECT_STREQ(nv.Sys_Data.serial, "        ");
         // A record of 0xFF bytes gets the defaults but comes up open, as a blank chip does.
         EXPECT_EQ(nv.Sys_Data.unlocked, 1);
         EXPECT_NE(nv.extended_commands_allowed, 0);
     }},
    {"InvalidUserRecord",
     [](SysData&, UsrData& u, UsageData&) {
         u.valid = 0;
         // The changed label shows whether the record was really replaced: it must read 365 again,
         // not Q65.
         u.led[0].label[0] = 'Q';
     },
     {3, 4, 5, 6},
     [](controller7k::NvStore& nv) { EXPECT_STREQ(nv.Usr_Data.led[0].label, "365"); }},
    {"InvalidUsageRecord",
     [](SysData&, UsrData&, UsageData& d) {
         // A mark of 7 is refused although it is not zero. The huge count must vanish with it; the
         // bound of 1000 leaves room for the seconds counted since boot.
         d.valid = 7;
         d.sys_usage = 999999;
     },
     {},
     [](controller7k::NvStore& nv) { EXPECT_LT(nv.Usage_Data.sys_usage, 1000u); }},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Records, Repairs, ::testing::ValuesIn(kRepairCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rig, UsageLevelsComeFromTheLevelsInTheLightPathTruncated) {
    UsrData u = controller7k::default_Usr_Data();
    u.led[0].level = 55.7f; // A
    u.led[4].level = 0.5f;  // B
    u.led_of_chan[2] = 9;   // C shows record 9
    u.led[9].level = 100.0f;
    // There are 16 records, so 200 points past the end of the table. The channel must get level 0
    // and not a value read from beyond it.
    u.led_of_chan[3] = 200; // D shows no record
    store(stored_sys(1));
    store(u);
    store(controller7k::default_Usage_Data());
    ASSERT_TRUE(m.boot());
    const auto& ch = c().chans.Channel_data;
    // The fraction is cut off, not rounded: 55.7 gives 55, and 0.5 on channel B gives 0.
    EXPECT_EQ(ch[0].usage_level, 55);
    EXPECT_EQ(ch[1].usage_level, 0);
    EXPECT_EQ(ch[2].usage_level, 100);
    EXPECT_EQ(ch[3].usage_level, 0);
}

TEST_F(Rig, CleanStartWritesTheUsagePageFirstOnItsThirdPass) {
    store_unit();
    ASSERT_TRUE(m.boot());
    const Nanos t0 = m.now();
    m.run_for(3 * kSecond);
    const auto w = writes_since(0);
    ASSERT_GE(w.size(), 1u);
    // With no repair pending the usage page gets the slot that page 511 takes on a blank chip.
    EXPECT_EQ(w[0].page, 0);
    EXPECT_TRUE(pages_beyond_arrivals(0).empty());
    EXPECT_GT(w[0].time - t0, 120 * kMillisecond);
    EXPECT_LT(w[0].time - t0, 200 * kMillisecond);
}

// ------------------------------------------------------- write scheduling

TEST_F(Rig, OneLabelChangeWritesOnlyItsPageTwoSecondsLater) {
    store_unit();
    boot_and_settle();
    const Nanos t0 = m.peer(C7kSerial::v24).send("XLABEL:A1=ABC\r\n");
    m.run_for(3 * kSecond);
    const auto w = writes_since(t0);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].page, 2);
    EXPECT_GT(w[0].time - t0, 1900 * kMillisecond);
    EXPECT_LT(w[0].time - t0, 2300 * kMillisecond);
    // The records start 20 bytes into the user data, are 12 bytes long and keep the label at byte
    // 5, so A1, record 1, has its label at offset 37. The unused bytes of the field must be zero.
    EXPECT_EQ(chip().read(kUsrAddress + 20 + 12 * 1 + 5, 5),
              (std::vector<std::uint8_t>{'A', 'B', 'C', 0, 0}));
}

// What a clean stop waits for: once nothing is pending, the change is on
// the chip, with the page's write cycle finished.
TEST_F(Rig, NothingPendingMeansTheChangeIsOnTheChip) {
    store_unit();
    boot_and_settle();
    m.peer(C7kSerial::v24).send("XLABEL:A1=ABC\r\n");
    m.run_for(50 * kMillisecond);
    // Without this check the wait below could succeed at once, before the command had marked
    // anything.
    ASSERT_TRUE(m.writes_pending());
    ASSERT_TRUE(m.run_until([&] { return !m.writes_pending(); }, 5 * kSecond));
    EXPECT_EQ(chip().read(kUsrAddress + 20 + 12 * 1 + 5, 5),
              (std::vector<std::uint8_t>{'A', 'B', 'C', 0, 0}));
}

TEST_F(Rig, ALabelAcrossAPageBoundaryWritesBothPages) {
    store_unit();
    boot_and_settle();
    const Nanos t0 = m.now();
    // Record 19 (the Ext channel H) keeps its label in bytes 253 to 257.
    c().settings.set_LED_label(nullptr, 'E', '3', "XYZ");
    m.run_for(3 * kSecond);
    // The text XYZ fits in bytes 253 to 255 on page 2, but the zero padding in bytes 256 and 257
    // lies on page 3, so the whole field has to be marked.
    EXPECT_EQ(data_pages_since(t0), (std::vector<int>{2, 3}));
}

TEST_F(Rig, TwoChangesApartGiveOneWriteAfterTheSecond) {
    store_unit();
    boot_and_settle();
    const Nanos t0 = m.peer(C7kSerial::v24).send("XLABEL:A1=ABC\r\n");
    m.run_for(1500 * kMillisecond);
    const Nanos t1 = m.peer(C7kSerial::v24).send("XLABEL:B1=DEF\r\n");
    // This ends 3400 ms after the first change and 1900 ms after the second. A hold-off that was
    // not restarted would have written at about 2000 ms.
    m.run_for(1900 * kMillisecond);
    EXPECT_TRUE(writes_since(t0).empty()) << "the second change restarted the hold-off";
    m.run_for(1 * kSecond);
    const auto w = writes_since(t0);
    ASSERT_EQ(w.size(), 1u);
    // Records 1 and 5 have their labels at offsets 37 and 85, both on page 2, so one write carries
    // both changes.
    EXPECT_EQ(w[0].page, 2);
    EXPECT_GT(w[0].time - t1, 1900 * kMillisecond);
    EXPECT_LT(w[0].time - t1, 2300 * kMillisecond);
}

TEST_F(Rig, SaveWritesEveryPageInPageOrder) {
    store_unit();
    boot_and_settle();
    const Nanos t0 = m.now();
    host("SAVE");
    m.run_for(3 * kSecond);
    // The usage page belongs to the list here, so the helper that leaves out page 0 would not do.
    EXPECT_EQ(pages_since(t0), (std::vector<int>{0, 2, 3, 4, 5, 6, 511}));
    EXPECT_TRUE(v24_lines().empty());
}

// ------------------------------------------------------------------ lock

TEST_F(Rig, LockWritesTheLockedRecordThenAnswersAndNothingReachesTheSystemPageAfter) {
    store_unit();
    boot_and_settle();
    const Nanos t0 = m.peer(C7kSerial::v24).send("XLOCK\r\n");
    m.run_for(400 * kMillisecond);
    EXPECT_TRUE(v24_lines().empty()) << "the answer waits half a second";
    m.run_for(300 * kMillisecond);
    EXPECT_EQ(v24_lines(), Lines{"Locked!"});
    // The locked record is on the chip by the time the host reads the answer.
    EXPECT_EQ(data_pages_since(t0), (std::vector<int>{511}));
    EXPECT_EQ(chip_record<SysData>(chip(), kSysAddress).unlocked, 0);
    EXPECT_EQ(nv().extended_commands_allowed, 0);

    const Nanos t1 = m.now();
    host("XAMPS:A0=50");
    settle();
    EXPECT_EQ(v24_lines(), Lines{"Command not available"});
    EXPECT_EQ(sys().led_cal[0].amps, 28);
    // Even a change made behind the commands' back, and SAVE, leave the page alone.
    sys().serial[0] = 'Z';
    // First and last byte are the same, so this marks the page for a single byte and goes round
    // the lock check that commands pass through.
    nv().set_spi_range_TX(&sys().serial[0], &sys().serial[0]);
    host("SAVE");
    m.run_for(3 * kSecond);
    EXPECT_EQ(data_pages_since(t1), (std::vector<int>{2, 3, 4, 5, 6}));

    m.power_cycle();
    ASSERT_TRUE(m.boot());
    EXPECT_EQ(nv().extended_commands_allowed, 0) << "the lock survives a restart";
    // The power cycle reloads RAM from the chip, so a space here proves that the Z never got
    // there.
    EXPECT_EQ(sys().serial[0], ' ');
}

// --------------------------------------------------------- factory restore

TEST_F(Rig, FactoryRestoreOnAnOpenUnitErasesEverything) {
    store_unit();
    boot_and_settle();
    for (const char* cmd : {"XSERIAL=SN42", "XLABEL:A0=UV365", "XAMPS:A1=55", "XUSAGE:SYS=1234"})
        host(cmd);
    // Lets the changes pass their hold-off and reach the chip, so that the restore has stored
    // values to replace.
    m.run_for(3 * kSecond);
    ASSERT_STREQ(sys().serial, "SN42");
    forget();

    host("XFACTORY");
    m.run_for(1 * kSecond);
    EXPECT_EQ(c().settings.erase_EEPROM, 'Y') << "received lines are dropped meanwhile";
    m.run_for(3 * kSecond);
    EXPECT_EQ(v24_lines(),
              (Lines{"Erasing ...", "(Everything!)", "Restoring ...", "EEPROM Reinitialised."}));
    EXPECT_EQ(c().settings.erase_EEPROM, 0);
    EXPECT_STREQ(sys().serial, "        ");
    EXPECT_EQ(sys().led_cal[1].amps, 40);
    EXPECT_STREQ(usr().led[0].label, "365");
    EXPECT_LT(nv().Usage_Data.sys_usage, 10u);
    EXPECT_NE(nv().extended_commands_allowed, 0);
    // What a host reads back.
    const Lines asked = ask_identity_and_leds();
    // One serial line, then 16 currents from index 1 and 16 labels from index 17. A1 is therefore
    // at index 2 and the label of A0 at 17.
    ASSERT_EQ(asked.size(), 1u + 16 + 16);
    EXPECT_EQ(asked[0], "XSERIAL=        ");
    EXPECT_EQ(asked[2], "XAMP:A1=40");
    EXPECT_EQ(asked[17], "LAMBDA:A0=365");

    m.run_for(3 * kSecond);
    // The defaults must be written before the power goes, or the old values would come back from
    // the chip.
    m.power_cycle();
    ASSERT_TRUE(m.boot());
    EXPECT_STREQ(sys().serial, "        ") << "the defaults reached the chip";
    EXPECT_EQ(sys().unlocked, 1);
    EXPECT_STREQ(usr().led[0].label, "365");
}

TEST_F(Rig, FactoryRestoreOnALockedUnitKeepsSystemDataAndUsage) {
    SysData s = stored_sys(0);
    std::memcpy(s.serial, "SN7", 4);
    s.led_cal[0].amps = 33;
    UsrData u = controller7k::default_Usr_Data();
    std::memcpy(u.led[0].label, "ZZZ", 4);
    UsageData d = controller7k::default_Usage_Data();
    d.sys_usage = 5000;
    store(s);
    store(u);
    store(d);
    boot_and_settle();

    host("XFACTORY");
    m.run_for(4 * kSecond);
    // The refusal stands where an open unit answers "(Everything!)", and the restore still goes on
    // with the user data.
    EXPECT_EQ(v24_lines(), (Lines{"Erasing ...", "Command not available", "Restoring ...",
                                  "EEPROM Reinitialised."}));
    EXPECT_STREQ(sys().serial, "SN7");
    EXPECT_EQ(sys().led_cal[0].amps, 33);
    EXPECT_EQ(nv().extended_commands_allowed, 0);
    // The count goes on during the test, so it may exceed the stored 5000 but must not start again
    // from zero.
    EXPECT_GE(nv().Usage_Data.sys_usage, 5000u);
    EXPECT_STREQ(usr().led[0].label, "365");
    const Lines asked = ask_identity_and_leds();
    ASSERT_EQ(asked.size(), 1u + 16 + 16);
    EXPECT_EQ(asked[0], "XSERIAL=SN7");
    EXPECT_EQ(asked[1], "XAMP:A0=33");
    EXPECT_EQ(asked[17], "LAMBDA:A0=365");

    m.run_for(3 * kSecond);
    const SysData on_chip = chip_record<SysData>(chip(), kSysAddress);
    EXPECT_STREQ(on_chip.serial, "SN7");
    EXPECT_EQ(on_chip.unlocked, 0);
}

} // namespace
} // namespace nv_test
