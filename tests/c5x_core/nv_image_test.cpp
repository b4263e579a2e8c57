// The stored image: what a blank chip becomes, how an older or damaged
// image is repaired, and how the blocks reach the chip. Expected bytes are
// written out by hand from the layout.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "board5x.hpp"
#include "c5x_fixture.hpp"

namespace c5x_test {
namespace {

using Image = std::array<std::uint8_t, 128>;

// The image a blank chip holds once the controller has written it back.
Image blank_start_image() {
    Image m;
    m.fill(0xFF);
    const std::uint8_t display[] = {5, 40, 0, 0xFF, 10, 10, 10, 0xFF, 15, 0, 255, 255, 255};
    std::copy(std::begin(display), std::end(display), m.begin());
    for (int i = 16; i < 32; ++i) m[i] = 0; // usage counters
    m[32] = 0x0E;                           // options 1 to 3 on
    m[33] = m[34] = m[35] = 0;
    m[48] = 5;
    const std::uint8_t channels[] = {28,  3,   '3', '6', '5', ' ', ' ', 0,   40,  3,   '4',
                                     '7', '0', ' ', ' ', 0,   40,  3,   '5', '3', '0', ' ',
                                     ' ', 0,   0,   3,   '-', '-', '-', '-', ' ', 0};
    std::copy(std::begin(channels), std::end(channels), m.begin() + 64);
    m[96] = 2;
    for (int i = 97; i < 111; ++i) m[i] = ' ';
    m[111] = 0;
    m[112] = 'C';
    return m;
}

Image chip(sim::C5xMachine& m) {
    Image out;
    const auto c = m.eeprom().contents();
    std::copy(c.begin(), c.end(), out.begin());
    return out;
}

TEST(C5xStoredImage, BlankChipGetsTheDefaultsWrittenBlockByBlockTenMillisecondsApart) {
    sim::World world;
    sim::C5xMachine m{world};
    EXPECT_EQ(m.eeprom().size(), 128u);
    ASSERT_TRUE(m.boot());
    m.run_for(500 * kMillisecond);
    EXPECT_EQ(chip(m), blank_start_image());
    const auto& log = m.eeprom().write_log();
    ASSERT_EQ(log.size(), 8u);
    for (std::size_t k = 0; k < log.size(); ++k) {
        EXPECT_EQ(log[k].page, k);
        EXPECT_EQ(log[k].bytes_sent, 16u);
        if (k > 0) {
            EXPECT_EQ(log[k].time - log[k - 1].time, 10 * kMillisecond) << k;
        }
    }
}

// Hears every frame on the EEPROM's chip select: the bytes between a fall
// and the next rise.
class FrameRecorder final : public board::host::SpiDevice {
  public:
    void select(bool active) override {
        if (active) frames.emplace_back();
    }
    std::uint8_t exchange(std::uint8_t mosi) override {
        if (!frames.empty()) frames.back().push_back(mosi);
        return 0xFF;
    }
    std::vector<std::vector<std::uint8_t>> frames;
};

TEST(C5xStoredImage, EachBlockIsWriteEnableThenWriteAddressAndSixteenBytes) {
    sim::World world;
    sim::C5xMachine m{world};
    m.power_on();
    FrameRecorder rec;
    m.spi3().attach(rec, m.gpio(), controller5x::pins::EepromSelect);
    ASSERT_TRUE(m.boot());
    m.run_for(500 * kMillisecond);
    // The read of the whole image, then per block the two frames.
    ASSERT_EQ(rec.frames.size(), 1u + 2 * 8);
    EXPECT_EQ(rec.frames[0].size(), 2u + 128);
    EXPECT_EQ(rec.frames[0][0], 3);
    EXPECT_EQ(rec.frames[0][1], 0);
    const Image want = blank_start_image();
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(rec.frames[1 + 2 * k], (std::vector<std::uint8_t>{6})) << k;
        std::vector<std::uint8_t> frame = {2, static_cast<std::uint8_t>(16 * k)};
        frame.insert(frame.end(), want.begin() + 16 * k, want.begin() + 16 * k + 16);
        EXPECT_EQ(rec.frames[2 + 2 * k], frame) << k;
    }
}

TEST(C5xStoredImage, AGoodImageIsUsedAsItIsAndNotWritten) {
    sim::World world;
    sim::C5xMachine m{world};
    Image good = blank_start_image();
    good[4] = 42;   // A at 42 %
    good[2] = 0x05; // A and C selected
    good[112] = 'B';
    good[64] = 35; // A at 3.5 A
    m.eeprom().set_contents(0, good);
    ASSERT_TRUE(m.boot());
    m.run_for(500 * kMillisecond);
    EXPECT_TRUE(m.eeprom().write_log().empty());
    EXPECT_EQ(m.image().drive.Channel_data[0].level, 42.0f);
    EXPECT_FLOAT_EQ(m.image().drive.Channel_data[0].amps, 3.5f);
    EXPECT_EQ(m.image().drive.Channel_data[0].flags & 2, 2);
    EXPECT_EQ(m.image().drive.Channel_data[1].flags & 2, 0);
    EXPECT_EQ(m.image().drive.Channel_data[2].flags & 2, 2);
}

struct Repair {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
    // Bytes that change, and their repaired values.
    std::vector<std::pair<std::size_t, std::uint8_t>> expect;
};

class C5xRepair : public ::testing::TestWithParam<Repair> {};

TEST_P(C5xRepair, DamagedImageIsRepairedAtStart) {
    const Repair& r = GetParam();
    sim::World world;
    sim::C5xMachine m{world};
    Image start = blank_start_image();
    // Usage counters: A 250, system 1234.
    start[16] = 250;
    start[28] = 0xD2;
    start[29] = 0x04;
    start[8] = 3;
    start[9] = 12;
    start[r.offset] = r.value;
    m.eeprom().set_contents(0, start);
    ASSERT_TRUE(m.boot());
    const Image after_boot = [&] {
        Image i;
        std::copy(std::begin(m.image().nv.NV_Data), std::end(m.image().nv.NV_Data), i.begin());
        return i;
    }();
    Image want = start;
    for (const auto& [at, v] : r.expect) want[at] = v;
    // The system counter has run on by then; compare the rest.
    for (int i = 28; i < 32; ++i) want[i] = after_boot[i];
    EXPECT_EQ(after_boot, want) << r.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, C5xRepair,
    ::testing::Values(
        // An older user version: counters divided by 100, report forms reset.
        Repair{"user version 4", 48, 4, {{48, 5}, {16, 2}, {8, 15}, {9, 0}}},
        // No valid user version: the user defaults return.
        Repair{"user version 9",
               48,
               9,
               {{48, 5}, {16, 0}, {8, 15}, {9, 0}, {0, 5}, {1, 40}, {2, 0}, {4, 10}}},
        // The option reset bit: options back to 1 to 3 on.
        Repair{"option bit 0", 32, 0x81, {{32, 0x0E}}},
        // An unknown model letter becomes C.
        Repair{"model X", 112, 'X', {{112, 'C'}}}));

TEST(C5xStoredImage, ANewerSystemVersionResetsEverything) {
    sim::World world;
    sim::C5xMachine m{world};
    Image start = blank_start_image();
    start[96] = 3;
    start[64] = 55;
    start[112] = 'W';
    start[16] = 99;
    m.eeprom().set_contents(0, start);
    ASSERT_TRUE(m.boot());
    m.run_for(500 * kMillisecond);
    EXPECT_EQ(chip(m), blank_start_image());
}

TEST_F(C5x, AChangeReachesTheChipAfterItsHoldOff) {
    m.eeprom().set_contents(0, std::vector<std::uint8_t>(16, 0)); // mark block 0 as stale
    const std::size_t before = m.eeprom().write_log().size();
    const sim::Nanos sent = m.now();
    ask("CBI33", 10 * kMillisecond);
    m.run_for(1900 * kMillisecond);
    EXPECT_EQ(m.eeprom().write_log().size(), before) << "the user hold-off is 2 s";
    m.run_for(200 * kMillisecond);
    ASSERT_EQ(m.eeprom().write_log().size(), before + 1);
    const auto& w = m.eeprom().write_log().back();
    EXPECT_EQ(w.page, 0);
    EXPECT_GE(w.time - sent, 2000 * kMillisecond);
    EXPECT_EQ(m.eeprom().read(5, 1)[0], 33);
    EXPECT_EQ(m.eeprom().read(0, 2), (std::vector<std::uint8_t>{5, 40}));
}

// What a clean stop waits for: once nothing is pending, every change is on
// the chip, also the block that was on the bus when its bit went. (The usage
// block is left out: the counters run on in memory between their writes.)
TEST_F(C5x, NothingPendingMeansTheChipHoldsTheImage) {
    for (const char* line : {"CBI33", "CAS", "OPTION:0=ON"}) {
        ask(line, 10 * kMillisecond);
        ASSERT_TRUE(m.writes_pending()) << line;
        ASSERT_TRUE(m.run_until([&] { return !m.writes_pending(); }, 5 * kSecond)) << line;
        for (const std::size_t block : {0u, 2u}) {
            const auto chip = m.eeprom().read(static_cast<std::uint32_t>(16 * block), 16);
            EXPECT_TRUE(std::equal(chip.begin(), chip.end(), c().nv.NV_Data + 16 * block))
                << line << ", block " << block;
        }
    }
}

TEST_F(C5x, OptionChangesAreStoredAfterAShortHoldOff) {
    EXPECT_EQ(ask("OPTION:0=ON"), "OPTION:0=ON\r\n");
    m.run_for(100 * kMillisecond);
    EXPECT_EQ(m.eeprom().read(32, 1)[0], 0x0F);
}

} // namespace
} // namespace c5x_test

namespace c5x_test {
namespace {

TEST(C5xStoredImage, TheStoredFileIsTheChipsSizeAndSurvivesARestart) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("c5x_nv_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / sim::C5xMachine::kStoredFile;
    {
        sim::World world;
        sim::C5xMachine m{world, sim::C5xOptions{file, 0}};
        ASSERT_TRUE(m.boot());
        m.run_for(300 * kMillisecond);
        ASSERT_TRUE(m.usb().send(kUsbA, "CBI33\r"));
        m.run_for(2500 * kMillisecond);
    }
    EXPECT_EQ(std::filesystem::file_size(file), 128u);
    {
        sim::World world;
        sim::C5xMachine m{world, sim::C5xOptions{file, 0}};
        ASSERT_TRUE(m.boot());
        EXPECT_EQ(m.image().drive.Channel_data[1].level, 33.0f);
        EXPECT_TRUE(m.eeprom().write_log().empty());
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace c5x_test

namespace c5x_test {
namespace {

TEST_F(C5x, UsageOfALitChannelReachesTheChipTenSecondsOn) {
    const auto block1_writes = [&] {
        int n = 0;
        for (const auto& w : m.eeprom().write_log()) n += w.page == 1;
        return n;
    };
    const int before = block1_writes();
    ask("CAN", 10 * kMillisecond);
    m.run_for(9800 * kMillisecond);
    EXPECT_EQ(block1_writes(), before);
    m.run_for(400 * kMillisecond);
    EXPECT_EQ(block1_writes(), before + 1);
    const auto a = m.eeprom().read(16, 4);
    const std::uint32_t count =
        a[0] | a[1] << 8 | a[2] << 16 | static_cast<std::uint32_t>(a[3]) << 24;
    // One count per 10 ms step from switch-on to the write, about 10 s.
    EXPECT_GE(count, 995u);
    EXPECT_LE(count, 1005u);
    m.run_for(10 * kSecond);
    EXPECT_EQ(block1_writes(), before + 2);
}

} // namespace
} // namespace c5x_test
