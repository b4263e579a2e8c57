// The EEPROM chip model, driven byte by byte on its bus side in virtual time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/models/eeprom.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::Eeprom;
using sim::kMillisecond;
using sim::Nanos;

// Spelled out instead of taken from the model, so a changed default write cycle makes the timing
// checks below fail.
constexpr Nanos kCycle = 5 * kMillisecond;

// The step of 7 is odd, so up to 256 successive bytes all differ and a shifted or wrapped byte
// shows. Seed 0x10 gives 10, 17, 1E and so on.
Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + 7 * i);
    return b;
}

// Three bytes, most significant first: 0x3FA goes out as 00 03 FA.
Bytes address(std::uint32_t a) {
    return {static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
            static_cast<std::uint8_t>(a)};
}

// What the firmware does on the bus, one chip-select frame at a time.
class ChipDriver {
  public:
    // Keeps references only, so the chip and the clock must outlive the driver.
    explicit ChipDriver(Eeprom& chip, sim::EventQueue& clock) : chip_(chip), clock_(clock) {}

    // Returns one reply byte for each byte sent. The clock is not moved, so a whole frame takes no
    // virtual time and a time read just before it is also the time of its deselect.
    Bytes frame(const Bytes& mosi) {
        Bytes miso;
        chip_.select(true);
        for (std::uint8_t b : mosi) miso.push_back(chip_.exchange(b));
        chip_.select(false);
        return miso;
    }
    void write_enable() { frame({Eeprom::kWriteEnable}); }
    // Returns as soon as the frame ends. The data reaches the cells only when the caller runs the
    // clock through the write cycle, and only if write_enable() went before.
    void write(std::uint32_t at, const Bytes& data) {
        Bytes mosi{Eeprom::kWrite};
        for (std::uint8_t b : address(at)) mosi.push_back(b);
        mosi.insert(mosi.end(), data.begin(), data.end());
        frame(mosi);
    }
    // The command and address take four exchanges, whose replies are dropped. The n filler bytes
    // after them clock out the data, and a chip that does not answer shows up as n bytes of 0xFF.
    Bytes read(std::uint32_t at, std::size_t n) {
        Bytes mosi{Eeprom::kRead};
        for (std::uint8_t b : address(at)) mosi.push_back(b);
        mosi.resize(4 + n, 0xFF);
        Bytes miso = frame(mosi);
        return Bytes(miso.begin() + 4, miso.end());
    }
    // The first reply belongs to the command byte itself, so the status is the second one.
    std::uint8_t status() { return frame({Eeprom::kReadStatus, 0xFF})[1]; }
    // Fires what falls due up to the end of the span, then moves the clock to that end. Without
    // the last step the time would stay at the last event fired, and later spans would be measured
    // from too early a start.
    void run_for(Nanos d) {
        const Nanos until = clock_.now() + d;
        while (clock_.fire_next(until)) {
        }
        clock_.advance_to(until);
    }

  private:
    Eeprom& chip_;
    sim::EventQueue& clock_;
};

class EepromTest : public ::testing::Test {
  protected:
    // The declaration order matters: the chip is built on the clock and the driver on both, and
    // they are destroyed in reverse.
    sim::EventQueue clock;
    Eeprom chip{clock};
    ChipDriver bus{chip, clock};
};

TEST_F(EepromTest, WriteNeedsTheLatchAndLandsWhenItsCycleEnds) {
    const Bytes old = pattern(16, 0x10);
    // Fills the cells directly, with no latch, no write cycle and no entry in the write log.
    chip.set_contents(0x300, old);

    bus.write(0x300, pattern(16, 0x80)); // no write enable
    bus.run_for(10 * kMillisecond);
    EXPECT_EQ(chip.read(0x300, 16), old);
    EXPECT_EQ(chip.writes_completed(), 0u);

    bus.write_enable();
    EXPECT_EQ(bus.status(), Eeprom::kStatusWriteEnabled);
    const Nanos start = clock.now();
    bus.write(0x300, pattern(16, 0x80));
    EXPECT_EQ(bus.status(), Eeprom::kStatusBusy | Eeprom::kStatusWriteEnabled);
    // Busy: a read is not answered, and the cells still hold the old data.
    EXPECT_EQ(bus.read(0x300, 4), Bytes(4, 0xFF));
    // One nanosecond short of the end, which pins the moment the data lands between this step and
    // the next.
    bus.run_for(kCycle - 1);
    EXPECT_EQ(chip.read(0x300, 16), old);
    EXPECT_TRUE(chip.busy());

    bus.run_for(1);
    EXPECT_EQ(chip.read(0x300, 16), pattern(16, 0x80));
    EXPECT_EQ(bus.status(), 0); // the latch goes with the completed write
    ASSERT_EQ(chip.write_log().size(), 1u);
    EXPECT_EQ(chip.write_log()[0].page, 3);
    EXPECT_EQ(chip.write_log()[0].time, start + kCycle);

    bus.write(0x300, pattern(16, 0x40)); // the latch must be set again
    bus.run_for(10 * kMillisecond);
    EXPECT_EQ(chip.read(0x300, 16), pattern(16, 0x80));
}

TEST_F(EepromTest, LatchCommandsCountOnlyAsWholeCommands) {
    // The extra byte makes the frame something other than a bare command, so the latch must stay
    // clear.
    bus.frame({Eeprom::kWriteEnable, 0x00}); // a stray byte after the command
    EXPECT_FALSE(chip.write_enabled());
    bus.write_enable();
    bus.frame({Eeprom::kWriteDisable});
    EXPECT_FALSE(chip.write_enabled());
    bus.write(0x1000, {1, 2, 3});
    bus.run_for(10 * kMillisecond);
    EXPECT_EQ(chip.read(0x1000, 3), Bytes(3, 0xFF));
}

TEST_F(EepromTest, WriteWrapsWithinItsPage) {
    chip.set_contents(0x300, pattern(256, 0x01));
    chip.set_contents(0x400, pattern(4, 0x33));
    bus.write_enable();
    // Six bytes fill offsets 250 to 255 and the other four go to offsets 0 to 3 of the same page.
    // The first bytes of page 4 are set beforehand to show that nothing spills over.
    bus.write(0x3FA, pattern(10, 0xA0)); // offset 250 of page 3
    bus.run_for(kCycle);

    Bytes want = pattern(256, 0x01);
    const Bytes sent = pattern(10, 0xA0);
    for (std::size_t i = 0; i < 10; ++i) want[(250 + i) % 256] = sent[i];
    EXPECT_EQ(chip.read(0x300, 256), want);
    EXPECT_EQ(chip.read(0x400, 4), pattern(4, 0x33));
}

TEST_F(EepromTest, ReadRunsOnAcrossPagesAndRoundTheChip) {
    chip.set_contents(0x1FE, Bytes{0xA1, 0xA2, 0xB1, 0xB2});
    EXPECT_EQ(bus.read(0x1FE, 4), (Bytes{0xA1, 0xA2, 0xB1, 0xB2}));
    // The chip holds 0x20000 bytes, so the third byte wraps to address 0, in set_contents as well
    // as in a read over the bus.
    chip.set_contents(0x1FFFE, Bytes{0xC1, 0xC2, 0xD1, 0xD2}); // the last two bytes, then address 0
    EXPECT_EQ(bus.read(0x1FFFE, 4), (Bytes{0xC1, 0xC2, 0xD1, 0xD2}));
    EXPECT_EQ(chip.read(0, 2), (Bytes{0xD1, 0xD2}));
}

TEST_F(EepromTest, WriteLogRecordsEachPageAndItsTime) {
    const struct {
        std::uint32_t address;
        Nanos gap;
    } writes[] = {{0x1FF00, 0}, {0x00000, 40 * kMillisecond}, {0x00600, 50 * kMillisecond}};
    std::vector<Nanos> ends;
    for (const auto& w : writes) {
        bus.run_for(w.gap);
        bus.write_enable();
        bus.write(w.address, pattern(92, 1));
        // Taken before the clock runs: the write frame took no time, so its cycle ends exactly
        // kCycle from now.
        ends.push_back(clock.now() + kCycle);
        bus.run_for(kCycle);
    }
    ASSERT_EQ(chip.writes_completed(), 3u);
    // The page is the address divided by 256: 0x1FF00 gives 511 and 0x600 gives 6.
    const std::uint16_t pages[] = {511, 0, 6};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(chip.write_log()[i].page, pages[i]);
        EXPECT_EQ(chip.write_log()[i].time, ends[i]);
        EXPECT_EQ(chip.write_log()[i].bytes_landed, 92u);
    }
}

TEST_F(EepromTest, FailedWriteIsLostWithoutSign) {
    // Counts from 1, so the write to page 11 is the one lost. It still gets its log entry and
    // counts as completed; only bytes_landed, which is 0, and the unchanged cells tell it apart.
    chip.fail_write(2);
    for (std::uint32_t page : {10u, 11u, 12u}) {
        bus.write_enable();
        bus.write(page * 256, pattern(8, 0x50));
        EXPECT_TRUE(chip.busy()); // the lost write keeps the bus as long as any other
        bus.run_for(kCycle);
    }
    EXPECT_EQ(chip.read(10 * 256, 8), pattern(8, 0x50));
    EXPECT_EQ(chip.read(11 * 256, 8), Bytes(8, 0xFF));
    EXPECT_EQ(chip.read(12 * 256, 8), pattern(8, 0x50));
    ASSERT_EQ(chip.writes_completed(), 3u);
    EXPECT_EQ(chip.write_log()[1].bytes_landed, 0u);
}

TEST_F(EepromTest, TornWriteLandsOnlyItsFirstBytes) {
    chip.tear_next_write(3);
    bus.write_enable();
    bus.write(0x500, pattern(8, 0x20));
    bus.run_for(kCycle);
    // The page was blank before, so the five bytes that do not land still read 0xFF.
    Bytes want(8, 0xFF);
    std::copy_n(pattern(8, 0x20).begin(), 3, want.begin());
    EXPECT_EQ(chip.read(0x500, 8), want);
    EXPECT_EQ(chip.write_log().back().bytes_landed, 3u);

    bus.write_enable(); // the tear was for one write only
    bus.write(0x500, pattern(8, 0x20));
    bus.run_for(kCycle);
    EXPECT_EQ(chip.read(0x500, 8), pattern(8, 0x20));
}

TEST_F(EepromTest, PowerLostMidWriteLosesThatWrite) {
    chip.lose_power_in_next_write();
    bus.write_enable();
    bus.write(0x200, pattern(8, 0x90));
    bus.run_for(kCycle);
    EXPECT_FALSE(chip.powered());
    EXPECT_EQ(chip.read(0x200, 8), Bytes(8, 0xFF));
    // Unlike a write set to fail, one cut off by a power loss is not counted as completed.
    EXPECT_EQ(chip.writes_completed(), 0u);
    EXPECT_EQ(bus.status(), 0xFF); // a dark chip drives nothing

    chip.power_on();
    EXPECT_EQ(bus.status(), 0); // not busy, latch gone
    bus.write_enable();
    bus.write(0x200, pattern(8, 0x90));
    bus.run_for(kCycle);
    EXPECT_EQ(chip.read(0x200, 8), pattern(8, 0x90));
}

class EepromFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run at once off each other's
        // image.
        path = std::filesystem::temp_directory_path() /
               ("nvdata_eeprom_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin");
        // Removes a leftover image, since a chip opened on an existing file takes over its
        // contents.
        std::filesystem::remove(path);
    }
    void TearDown() override { std::filesystem::remove(path); }
    // Opens the file anew on each call, so it shows what has reached the file while the chip is
    // still open.
    Bytes file_bytes() const {
        std::ifstream f(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    std::filesystem::path path;
    sim::EventQueue clock;
};

TEST_F(EepromFileTest, NewImageIsABlankChip) {
    Eeprom chip(clock, path);
    // The image already has its full size when the constructor returns, before any write.
    EXPECT_EQ(file_bytes(), Bytes(131072, 0xFF));
}

TEST_F(EepromFileTest, CompletedPagesSurviveIntoTheNextChip) {
    {
        // The inner scope destroys the chip with its second write still pending. That write must
        // be missing from the chip opened afterwards, while the page completed earlier must be
        // there.
        Eeprom chip(clock, path);
        ChipDriver bus(chip, clock);
        bus.write_enable();
        bus.write(0x1FF00, pattern(156, 0x11));
        bus.run_for(kCycle - 1);
        EXPECT_EQ(file_bytes(), Bytes(131072, 0xFF)); // not yet written
        bus.run_for(1);
        const Bytes file = file_bytes();
        ASSERT_EQ(file.size(), 131072u);
        EXPECT_EQ(Bytes(file.begin() + 0x1FF00, file.begin() + 0x1FF00 + 156), pattern(156, 0x11));

        bus.write_enable(); // cut short by the end of the run
        bus.write(0x200, pattern(16, 0x77));
    }
    sim::EventQueue later; // the next run of the simulator
    Eeprom again(later, path);
    EXPECT_EQ(again.read(0x1FF00, 156), pattern(156, 0x11));
    // Only 156 bytes of the page were sent, so its other 100 stay blank.
    EXPECT_EQ(again.read(0x1FF00 + 156, 100), Bytes(100, 0xFF));
    EXPECT_EQ(again.read(0x200, 16), Bytes(16, 0xFF));
}

TEST_F(EepromFileTest, ShortImageIsCompletedBlank) {
    {
        // The scope closes the stream, so the three bytes are in the file before the chip opens
        // it.
        std::ofstream f(path, std::ios::binary);
        f.write("\x01\x02\x03", 3);
    }
    Eeprom chip(clock, path);
    EXPECT_EQ(chip.read(0, 4), (Bytes{1, 2, 3, 0xFF}));
    const Bytes file = file_bytes();
    ASSERT_EQ(file.size(), 131072u);
    EXPECT_EQ(file[3], 0xFF);
    EXPECT_EQ(file[131071], 0xFF);
}

} // namespace
