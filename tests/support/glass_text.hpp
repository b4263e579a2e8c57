// Reads text back from a pod's glass through the pods' font, so a screen can
// be checked cell by cell at the coordinates its layout names: (x, y) is a
// text's lower left corner, y counted from the bottom row of pixels.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pod_common/font6x8.hpp"

namespace pod_test {

using GlassRows = std::vector<std::vector<std::uint8_t>>;

// The column bytes of the cell at (x, y), bit 0 its bottom row; pixels
// beyond the glass read light.
inline std::array<std::uint8_t, pod::kCellWidth> cell_at(const GlassRows& glass, int x, int y) {
    std::array<std::uint8_t, pod::kCellWidth> cols{};
    const int height = static_cast<int>(glass.size());
    for (int c = 0; c < pod::kCellWidth; ++c)
        for (int b = 0; b < pod::kCellHeight; ++b) {
            const int row = height - 1 - (y + b);
            const int col = x + c;
            if (row < 0 || row >= height || col < 0) continue;
            if (col >= static_cast<int>(glass[static_cast<std::size_t>(row)].size())) continue;
            if (glass[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] != 0)
                cols[static_cast<std::size_t>(c)] |= static_cast<std::uint8_t>(1u << b);
        }
    return cols;
}

// The glyph code a cell shows: printable characters first (a blank cell is
// a space), then the other codes with a glyph of their own (11, the
// wavelength sign); '\x01' where no glyph matches.
inline char glyph_in(const std::array<std::uint8_t, pod::kCellWidth>& cell) {
    const auto same = [&](int ch) {
        const std::uint8_t* g = &pod::kFont6x8[static_cast<std::size_t>(ch) * pod::kCellWidth];
        for (int c = 0; c < pod::kCellWidth; ++c)
            if (g[c] != cell[static_cast<std::size_t>(c)]) return false;
        return true;
    };
    for (int ch = 0x20; ch < 0x7F; ++ch)
        if (same(ch)) return static_cast<char>(ch);
    for (int ch : {11})
        if (same(ch)) return static_cast<char>(ch);
    return '\x01';
}

// The `n` characters drawn from (x, y), inverted (white on black) or not.
inline std::string text_at(const GlassRows& glass, int x, int y, int n, bool inverted = false) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        std::array<std::uint8_t, pod::kCellWidth> cell = cell_at(glass, x + i * pod::kCellWidth, y);
        if (inverted)
            for (std::uint8_t& c : cell) c = static_cast<std::uint8_t>(~c);
        out += glyph_in(cell);
    }
    return out;
}

// A text expected at its place: (x, y) of its lower left corner, drawn
// white on black or not.
struct Placed {
    int x;
    int y;
    const char* text;
    bool inverted = false;
};

inline void expect_texts(const GlassRows& glass, std::initializer_list<Placed> texts) {
    for (const Placed& t : texts) {
        const std::string want = t.text;
        EXPECT_EQ(text_at(glass, t.x, t.y, static_cast<int>(want.size()), t.inverted), want)
            << "at (" << t.x << ", " << t.y << ")";
    }
}

} // namespace pod_test
