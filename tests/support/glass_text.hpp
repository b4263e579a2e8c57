// Reads text back from a pod's glass through the pods' font, so a screen can
// be checked cell by cell at the coordinates its layout names: (x, y) is a
// text's lower left corner, y counted from the bottom row of pixels.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The `n` characters drawn from (x, y), inverted (white on black) or not;
// a cell that shows no printable glyph reads as '\x01'.
inline std::string text_at(const GlassRows& glass, int x, int y, int n, bool inverted = false) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        std::array<std::uint8_t, pod::kCellWidth> cell = cell_at(glass, x + i * pod::kCellWidth, y);
        if (inverted)
            for (std::uint8_t& c : cell) c = static_cast<std::uint8_t>(~c);
        char found = '\x01';
        for (int ch = 0x20; ch < 0x7F && found == '\x01'; ++ch) {
            const std::uint8_t* g = &pod::kFont6x8[static_cast<std::size_t>(ch) * pod::kCellWidth];
            bool same = true;
            for (int c = 0; c < pod::kCellWidth; ++c) same = same && g[c] == cell[c];
            if (same) found = static_cast<char>(ch);
        }
        out += found;
    }
    return out;
}

} // namespace pod_test
