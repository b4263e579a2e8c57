// The Ticker's late start and the usage counting on its 1 s beat.
#include "core_fixture.hpp"

namespace c7k_core_test {
namespace {

using controller7k::Channels;

TEST(Ticker, NoBeatBeforeTheSettingsHaveBeenInUseFor200ms) {
    sim::World world;
    sim::C7kMachine m{world};
    m.power_on();
    auto& t = m.image().ticker;
    ASSERT_TRUE(m.run_until([&] { return m.image().kit.settings_in_use(); }, 2 * kSecond));
    EXPECT_EQ(t.tick, 0);
    // 190 ms stays short of the 200 ms delay and the further 100 ms goes past it, so the first
    // beat must fall between 190 and 290 ms after the settings come into use.
    m.run_for(190 * kMillisecond);
    EXPECT_EQ(t.tick, 0);
    EXPECT_EQ(t.tick_events, 0);
    EXPECT_EQ(m.image().nv.Usage_Data.sys_usage, 0u);
    m.run_for(100 * kMillisecond);
    EXPECT_GT(t.tick, 0);
    // The usage beat follows a few hundred passes later.
    ASSERT_TRUE(m.run_until([&] { return m.image().nv.Usage_Data.sys_usage == 1; }, kSecond));
    EXPECT_EQ(t.tick, 502) << "the usage count runs two passes behind the 500th";
}

class Usage : public CoreMachine {};

TEST_F(Usage, OneBeatCountsEveryLitChannelOnItsLed) {
    struct Case {
        const char* name;
        int channel;
        bool on;
        std::uint8_t usage_level;
        std::uint8_t record;
        bool counted;
    };
    const Case cases[] = {
        {"B on above level 0 on record 5", 1, true, 20, 5, true},
        {"B on at level 0", 1, true, 0, 5, false},
        {"B off", 1, false, 20, 5, false},
        {"D on above level 0 on record 14", 3, true, 1, 14, true},
        {"A on a record past the table", 0, true, 20, 20, false},
    };
    auto& nv = c().nv;
    // The cases run one after another on the same controller, so each puts back the LED record it
    // changed and switches its channel off again. Flags and levels are written straight into the
    // image, without a host command.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto& ch = c().chans.Channel_data[k.channel];
        const std::uint8_t was_record = nv.Usr_Data.led_of_chan[k.channel];
        ch.flags =
            static_cast<std::uint8_t>(k.on ? ch.flags | Channels::kOn : ch.flags & ~Channels::kOn);
        ch.usage_level = k.usage_level;
        nv.Usr_Data.led_of_chan[k.channel] = k.record;

        // A copy, not a reference: the beat adds to the live counts, and the differences below
        // need the values from before it.
        const auto before = nv.Usage_Data;
        // The system count moves on a beat even when no channel is counted, so it also marks the
        // beat for the cases that expect no LED count.
        ASSERT_TRUE(
            m.run_until([&] { return nv.Usage_Data.sys_usage != before.sys_usage; }, 2 * kSecond));
        EXPECT_EQ(nv.Usage_Data.sys_usage, before.sys_usage + 1);
        // Going through the whole table also catches a count that lands on the wrong LED. For
        // record 20 no entry may rise at all.
        for (std::size_t r = 0; r < controller7k::kLedRecords; ++r)
            EXPECT_EQ(nv.Usage_Data.led_usage[r] - before.led_usage[r],
                      (k.counted && r == k.record) ? 1u : 0u)
                << "record " << r;

        ch.flags = static_cast<std::uint8_t>(ch.flags & ~Channels::kOn);
        nv.Usr_Data.led_of_chan[k.channel] = was_record;
    }
}

TEST_F(Usage, UsagesReportsTheCountedBeats) {
    // Channel B lit on its stored LED (record 4) through the host command.
    usb_type(kUsbA, "CBN\r");
    ASSERT_TRUE(c().chans.is_on(1));
    // Both counts cleared by the host's own usage commands.
    usb_text(kUsbA);
    usb_type(kUsbA, "XUSAGE:B0=0\rXUSAGE:SYS=0\r");
    EXPECT_TRUE(usb_text(kUsbA).empty()) << "setting a usage is not answered";
    const auto& u = c().nv.Usage_Data;
    ASSERT_TRUE(m.run_until([&] { return u.sys_usage == 3; }, 5 * kSecond));
    EXPECT_EQ(u.led_usage[4], 3u);
    // Drops what the port has sent so far, so that the report begins at index 0 of the split text.
    usb_text(kUsbA);
    usb_type(kUsbA, "USAGES\r");
    const Lines report = split_lf(usb_text(kUsbA));
    ASSERT_EQ(report.size(), 17u);
    // B was lit on every beat since both counts were cleared; nothing else was.
    const std::string sys = report[16];
    ASSERT_EQ(sys.rfind("USAGE:SYS=", 0), 0u) << sys;
    // Beats go on while the command is typed and answered, so the reported count may already be
    // above 3.
    EXPECT_GE(std::stoul(sys.substr(10)), 3u);
    // Cutting ten characters removes "USAGE:SYS=" and leaves the number with its carriage return,
    // so B0 must match it to the end of the line.
    EXPECT_EQ(report[4], "USAGE:B0=" + sys.substr(10));
    for (int r = 0; r < 16; ++r) {
        if (r == 4) continue;
        // Four positions per channel letter: r = 6 gives 6 / 4 = 1 and 6 % 4 = 2, so B2.
        const std::string name = std::string(1, static_cast<char>('A' + r / 4)) + char('0' + r % 4);
        EXPECT_EQ(report[static_cast<std::size_t>(r)], "USAGE:" + name + "=0\r");
    }
}

} // namespace
} // namespace c7k_core_test
