// The pods' frame buffer: pages of 8 pixel rows, one byte a column, bit 0
// the lowest row of its page, 1 = dark; y counts from the bottom row (0) up.
// Drawing marks the blocks it changed (a block is one page of one display
// chip) so that the display task sends only those.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "pod_common/font6x8.hpp"

namespace pod {

// How a bar's columns are filled: on = solid; selected but off = every odd
// column empty except its top row; neither = first and last column plus the
// top row.
enum class BarStyle : std::uint8_t { solid, striped, outline };

template <int Width, int Chips>
class FrameBuffer {
  public:
    static constexpr int kWidth = Width;
    static constexpr int kHeight = 64;
    static constexpr int kPages = kHeight / 8;
    static constexpr int kChipColumns = Width / Chips;
    static constexpr int kBlocks = kPages * Chips;
    static constexpr std::uint32_t kAllBlocks = (1u << kBlocks) - 1;
    static_assert(Width % Chips == 0 && kBlocks <= 16, "a block set fits 16 bits");

    // `text_blocks`: the blocks a text marks by the chip its x lies on and
    // the page of its y (kPages entries a chip).
    explicit FrameBuffer(const std::uint16_t* text_blocks) : text_blocks_(text_blocks) {}

    std::array<std::uint8_t, kPages * Width> Display_Planes{};
    std::uint16_t rewrite_Display = 0;

    static constexpr int block_of(int page, int chip) { return chip * kPages + page; }
    const std::uint8_t* block_bytes(int block) const {
        return &Display_Planes[static_cast<std::size_t>((block % kPages) * Width +
                                                        (block / kPages) * kChipColumns)];
    }
    std::uint8_t byte_at(int page, int x) const {
        return Display_Planes[static_cast<std::size_t>(page * Width + x)];
    }
    bool pixel(int x, int y) const { return (byte_at(y / 8, x) >> (y % 8)) & 1u; }

    void mark(std::uint32_t blocks) {
        rewrite_Display = static_cast<std::uint16_t>(rewrite_Display | (blocks & kAllBlocks));
    }
    void clear() {
        Display_Planes.fill(0);
        mark(kAllBlocks);
    }
    void copy_in(const std::uint8_t* picture) {
        for (std::size_t i = 0; i < Display_Planes.size(); ++i) Display_Planes[i] = picture[i];
        mark(kAllBlocks);
    }

    // Sets the 8 rows y..y+7 of column x to `bits` (bit 0 = row y); rows and
    // columns beyond the screen are left alone. Marks nothing.
    void put_column(int x, int y, std::uint8_t bits) {
        if (x < 0 || x >= Width || y < 0 || y >= kHeight) return;
        const int page = y / 8;
        const int shift = y % 8;
        std::uint8_t* low = &Display_Planes[static_cast<std::size_t>(page * Width + x)];
        *low = static_cast<std::uint8_t>((*low & ~(0xFF << shift)) | (bits << shift));
        if (shift == 0 || page + 1 >= kPages) return;
        std::uint8_t* high = low + Width;
        *high = static_cast<std::uint8_t>((*high & (0xFF << shift)) | (bits >> (8 - shift)));
    }
    void put_byte(int page, int x, std::uint8_t bits) {
        if (page >= 0 && page < kPages && x >= 0 && x < Width)
            Display_Planes[static_cast<std::size_t>(page * Width + x)] = bits;
    }

    // The blocks that the rectangle x0..x1, y0..y1 (inclusive, on screen) covers.
    static std::uint32_t blocks_covering(int x0, int x1, int y0, int y1) {
        std::uint32_t set = 0;
        for (int chip = x0 / kChipColumns; chip <= x1 / kChipColumns && chip < Chips; ++chip)
            for (int page = y0 / 8; page <= y1 / 8 && page < kPages; ++page)
                set |= 1u << block_of(page, chip);
        return set;
    }

    // Draws a text left to right from column x, each cell covering y to
    // y + 7; invert draws light on dark.
    void puts(int y, int x, const char* text, bool invert) {
        if (text == nullptr || *text == '\0' || x >= Width || y < 0) return;
        const int chip = x >= kChipColumns ? 1 : 0;
        const int page = y / 8 < kPages ? y / 8 : kPages - 1;
        std::uint32_t marks = text_blocks_[chip * kPages + page];
        int col = x;
        for (const char* p = text; *p != '\0' && col < Width; ++p) {
            const std::uint8_t* g = glyph(*p);
            for (int k = 0; k < kCellWidth; ++k, ++col) {
                // The glyph bytes hold the top pixel in bit 7, as the frame buffer does.
                put_column(col, y, static_cast<std::uint8_t>(invert ? ~g[k] : g[k]));
            }
        }
        // A text also marks every block its cells touched, so that what the
        // glass shows always follows the frame buffer.
        const int last = (col < Width ? col : Width) - 1;
        const int top = y + 7 < kHeight ? y + 7 : kHeight - 1;
        if (last >= 0 && y < kHeight) marks |= blocks_covering(x < 0 ? 0 : x, last, y, top);
        mark(marks);
    }

    // Centres a text of n characters (n below 40) on column `centre`.
    void puts_centred(int y, int centre, const char* text, bool invert) {
        int n = 0;
        while (text[n] != '\0' && n < 40) ++n;
        if (n >= 40) return;
        const int x = centre - 3 * n;
        puts(y, x < 0 ? 0 : x, text, invert);
    }

    // A bar of `cols` columns from column `col` in pages 1 to `top_page`,
    // whose top pixel is at y = h + 8; row y = 8 stays empty as a gap above
    // the labels. Pages above the bar's top are cleared up to `top_page`.
    void bar(int col, int cols, int h, BarStyle style, int top_page) {
        static constexpr std::uint8_t kBlack[8] = {1, 3, 7, 15, 31, 63, 127, 255};
        static constexpr std::uint8_t kWhite[8] = {1, 2, 4, 8, 16, 32, 64, 128};
        const int top = (h + 8) / 8;
        for (int page = 1; page <= top_page; ++page) {
            for (int k = 0; k < cols; ++k) {
                const bool filled = style == BarStyle::solid ||
                                    (style == BarStyle::striped && k % 2 == 0) ||
                                    (style == BarStyle::outline && (k == 0 || k == cols - 1));
                std::uint8_t bits = 0;
                if (page == top)
                    bits = filled ? kBlack[h % 8] : kWhite[h % 8];
                else if (page < top)
                    bits = filled ? 0xFF : 0x00;
                if (page == 1) bits = static_cast<std::uint8_t>(bits & 0xFE);
                put_byte(page, col + k, bits);
            }
        }
    }

  private:
    const std::uint16_t* text_blocks_;
};

} // namespace pod
