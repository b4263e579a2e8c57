// The pods' pictures, drawn when the image is compiled: pixels by row from
// the top as a person sees the glass, stored in the frame buffer's layout;
// text in the pod's font at any whole scale, a frame with cut corners and
// the lamp with its rays that both splashes show.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "pod_common/font6x8.hpp"

namespace pod {

template <int W, int H>
struct Canvas {
    std::array<std::uint8_t, W * H / 8> bytes{};

    constexpr void set(int x, int row) {
        if (x < 0 || x >= W || row < 0 || row >= H) return;
        const int y = H - 1 - row;
        bytes[static_cast<std::size_t>((y / 8) * W + x)] |=
            static_cast<std::uint8_t>(1u << (y % 8));
    }
    constexpr void text(int x, int row, const char* s, int scale) {
        for (; *s != '\0'; ++s, x += kCellWidth * scale) {
            const std::uint8_t* g = &kFont6x8[static_cast<std::size_t>(*s & 0x7F) * 6];
            for (int col = 0; col < kCellWidth; ++col)
                for (int line = 0; line < kCellHeight; ++line)
                    if ((g[col] >> (7 - line)) & 1u)
                        for (int a = 0; a < scale; ++a)
                            for (int b = 0; b < scale; ++b)
                                set(x + col * scale + a, row + line * scale + b);
        }
    }
    constexpr void frame() {
        for (int x = 2; x < W - 2; ++x) {
            set(x, 0);
            set(x, H - 1);
        }
        for (int row = 2; row < H - 2; ++row) {
            set(0, row);
            set(W - 1, row);
        }
        set(1, 1), set(W - 2, 1), set(1, H - 2), set(W - 2, H - 2);
    }
    constexpr void hline(int x0, int x1, int row) {
        for (int x = x0; x < x1; ++x) set(x, row);
    }
    // A disc of radius squared `r2` with eight rays from `from` to `to` pixels out.
    constexpr void lamp(int cx, int cy, int r2, int from, int to) {
        int r = 0;
        while ((r + 1) * (r + 1) <= r2) ++r;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (dx * dx + dy * dy <= r2) set(cx + dx, cy + dy);
        constexpr int dirs[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                    {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
        for (const auto& d : dirs) {
            const bool diagonal = d[0] != 0 && d[1] != 0;
            for (int t = from; t <= to; ++t) {
                const int len = diagonal ? t * 7 / 10 : t;
                set(cx + d[0] * len, cy + d[1] * len);
                set(cx + d[0] * len + (d[1] != 0 ? 1 : 0),
                    cy + d[1] * len + (d[0] != 0 && !diagonal ? 1 : 0));
            }
        }
    }
};

} // namespace pod
