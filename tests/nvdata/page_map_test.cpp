// Which EEPROM pages a change must rewrite, and the channel and positioner
// index maps.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "c7k_stored_layout.hpp"

namespace {

using namespace controller7k;

// Both first and last are byte offsets within the record, and last is inclusive.
struct RangeCase {
    const char* what;
    std::size_t first, last;
    PageSpan pages;
};

// A byte's page is 2 + offset / 256. Preset 3 spans 468 to 571, so it begins on page 2 + 1 = 3 and
// ends on page 2 + 2 = 4. A last offset equal to the record size, 1100, is still accepted, but
// 1101 or a reversed range marks no pages at all rather than being clipped.
TEST(PageMap, UserRangesMarkTheirPages) {
    const RangeCase cases[] = {
        {"valid byte", 0, 0, {2, 2}},
        {"last byte of page 2", 255, 255, {2, 2}},
        {"across pages 2 and 3", 255, 256, {2, 3}},
        {"label of LED record 18", 241, 245, {2, 2}},
        {"label of LED record 19", 253, 257, {2, 3}},
        {"preset 1", 260, 363, {3, 3}},
        {"preset 3", 468, 571, {3, 4}},
        {"preset 5", 676, 779, {4, 5}},
        {"preset 8", 988, 1091, {5, 6}},
        {"report forms", 1092, 1095, {6, 6}},
        {"whole record", 0, 1099, {2, 6}},
        {"one past the end", 1096, 1100, {6, 6}},
        {"two past the end", 1096, 1101, kNoPages},
        {"reversed", 300, 299, kNoPages},
    };
    for (const RangeCase& c : cases) EXPECT_EQ(usr_pages(c.first, c.last), c.pages) << c.what;
}

// These records have 92 and 156 bytes and each fits in one page. As with the user record, last may
// equal the size but not exceed it.
TEST(PageMap, UsageAndSystemRangesMarkTheirSinglePage) {
    EXPECT_EQ(usage_pages(0, 91), (PageSpan{0, 0}));
    EXPECT_EQ(usage_pages(88, 92), (PageSpan{0, 0}));
    EXPECT_TRUE(usage_pages(88, 93).empty());
    EXPECT_EQ(sys_pages(0, 155), (PageSpan{511, 511}));
    EXPECT_EQ(sys_pages(140, 156), (PageSpan{511, 511}));
    EXPECT_TRUE(sys_pages(140, 157).empty());
}

TEST(PageMap, FieldAddressesInTheMirrorsMarkTheirPages) {
    UsrData usr{};
    UsageData usage{};
    SysData sys{};
    for (std::size_t r = 0; r < kLedRecords; ++r) {
        // Only the label of record 19 straddles a page boundary: it occupies 253 to 257, and page
        // 3 begins at offset 256.
        const PageSpan want = r < 19 ? PageSpan{2, 2} : PageSpan{2, 3};
        EXPECT_EQ(pages_touched(usr, &usr.led[r].label[0], &usr.led[r].label[4]), want)
            << "label " << r;
    }
    // The second pointer addresses the last byte to be covered, so a multi-byte field needs its
    // address plus size minus one, here 1096 + 3 = 1099.
    EXPECT_EQ(
        pages_touched(usr, &usr.options, reinterpret_cast<const std::uint8_t*>(&usr.options) + 3),
        (PageSpan{6, 6}));
    EXPECT_EQ(pages_touched(usage, &usage.led_usage[19], &usage.end_marker), (PageSpan{0, 0}));
    EXPECT_EQ(pages_touched(sys, &sys.led_cal[4].amps, &sys.led_cal[4].amps), (PageSpan{511, 511}));
    // A field of another record marks nothing in this one.
    EXPECT_TRUE(pages_touched(usage, &sys.model, &sys.model).empty());
    EXPECT_TRUE(pages_touched(sys, &usr.led[0], &usr.led[0]).empty());
}

TEST(PageMap, UserPagesCarryTheWholeRecordOnce) {
    EXPECT_EQ(usr_page_bytes(2), (ByteSpan{0, 256}));
    EXPECT_EQ(usr_page_bytes(5), (ByteSpan{768, 256}));
    // The last page is only partly used: 1100 - 1024 = 76 bytes.
    EXPECT_EQ(usr_page_bytes(6), (ByteSpan{1024, 76}));
    EXPECT_EQ(usr_page_bytes(1), ByteSpan{});
    EXPECT_EQ(usr_page_bytes(7), ByteSpan{});
    // Walking the pages in order shows that their spans join without gap or overlap and end
    // exactly at the record size, and that usr_pages maps each span back to its own page.
    std::size_t next = 0;
    for (std::int16_t page = kUsrFirstPage; page <= kUsrLastPage; ++page) {
        const ByteSpan b = usr_page_bytes(page);
        EXPECT_EQ(b.offset, next) << "page " << page;
        EXPECT_EQ(usr_pages(b.offset, b.offset + b.length - 1), (PageSpan{page, page}));
        next = b.offset + b.length;
    }
    EXPECT_EQ(next, sizeof(UsrData));
    // An address is the page number times 256: 511 * 256 = 0x1FF00.
    EXPECT_EQ(page_address(kSysPage), 0x1FF00u);
    EXPECT_EQ(page_address(kUsrFirstPage), 0x00200u);
}

TEST(ChannelMaps, LettersAndIndices) {
    const struct {
        char letter;
        int idx;
    } cases[] = {{'A', 0}, {'B', 1}, {'C', 2}, {'D', 3}, {'E', 4},
                 {'F', 5}, {'G', 6}, {'H', 7}, {'S', 8}, {'T', 9}};
    for (const auto& c : cases) {
        EXPECT_EQ(chan_to_idx(c.letter), c.idx) << c.letter;
        EXPECT_EQ(idx_to_chan(c.idx), c.letter) << c.idx;
    }
    // Unknown letters, lower case included, give 0, the same index as 'A', so callers can't detect
    // a bad letter from the result.
    for (char other : {'N', 'I', 'a', 's', '@', '\0', '\xFF'})
        EXPECT_EQ(chan_to_idx(other), 0) << int(other);
    // In this direction a bad index stays visible as '?'. The value 256 would turn into 0, and so
    // 'A', if the index were cut to a byte.
    for (int other : {-1, 10, 255, 256}) EXPECT_EQ(idx_to_chan(other), '?') << other;
}

TEST(ChannelMaps, OnlyTheFourPositionersMapOntoThemselves) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(chan_to_motor(i), i);
        EXPECT_EQ(motor_to_chan(i), i);
    }
    // Everything else falls back to 0, including 8 and 9, the indices of 'S' and 'T'. A result of
    // 0 therefore doesn't prove that the input was channel 0.
    for (int other : {-1, 4, 7, 8, 9, 255}) {
        EXPECT_EQ(chan_to_motor(other), 0) << other;
        EXPECT_EQ(motor_to_chan(other), 0) << other;
    }
}

} // namespace
