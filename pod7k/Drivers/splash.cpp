// The pictures of the pod's display, generated when the image is compiled:
// the splash (a lamp with its rays beside the maker's name, in a rounded
// frame) and the hump drawn for a channel under analogue control.
#include <array>
#include <cstddef>
#include <cstdint>

#include "pod7k/Drivers/display.hpp"
#include "pod_common/font6x8.hpp"

namespace pod7k {

namespace {

constexpr int kW = Variant::kWidth;
constexpr int kH = Variant::kHeight;
using Picture = std::array<std::uint8_t, kW * kH / 8>;

// Pixels by row from the top, as a person sees the glass.
struct Canvas {
    Picture bytes{};
    constexpr void set(int x, int row) {
        if (x < 0 || x >= kW || row < 0 || row >= kH) return;
        const int y = kH - 1 - row;
        bytes[static_cast<std::size_t>((y / 8) * kW + x)] |=
            static_cast<std::uint8_t>(1u << (y % 8));
    }
    constexpr void text(int x, int row, const char* s, int scale) {
        for (; *s != '\0'; ++s, x += pod::kCellWidth * scale) {
            const std::uint8_t* g = &pod::kFont6x8[static_cast<std::size_t>(*s & 0x7F) * 6];
            for (int col = 0; col < pod::kCellWidth; ++col)
                for (int line = 0; line < pod::kCellHeight; ++line)
                    if ((g[col] >> (7 - line)) & 1u)
                        for (int a = 0; a < scale; ++a)
                            for (int b = 0; b < scale; ++b)
                                set(x + col * scale + a, row + line * scale + b);
        }
    }
};

constexpr Picture build_splash() {
    Canvas c;
    // Frame with cut corners.
    for (int x = 2; x < kW - 2; ++x) {
        c.set(x, 0);
        c.set(x, kH - 1);
    }
    for (int row = 2; row < kH - 2; ++row) {
        c.set(0, row);
        c.set(kW - 1, row);
    }
    c.set(1, 1), c.set(kW - 2, 1), c.set(1, kH - 2), c.set(kW - 2, kH - 2);
    // The lamp: a disc with eight rays.
    constexpr int cx = 32, cy = 32;
    for (int dy = -7; dy <= 7; ++dy)
        for (int dx = -7; dx <= 7; ++dx)
            if (dx * dx + dy * dy <= 42) c.set(cx + dx, cy + dy);
    constexpr int dirs[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const auto& d : dirs) {
        const bool diagonal = d[0] != 0 && d[1] != 0;
        for (int t = 11; t <= 20; ++t) {
            const int r = diagonal ? t * 7 / 10 : t;
            c.set(cx + d[0] * r, cy + d[1] * r);
            c.set(cx + d[0] * r + (d[1] != 0 ? 1 : 0),
                  cy + d[1] * r + (d[0] != 0 && !diagonal ? 1 : 0));
        }
    }
    c.text(66, 6, "QUORVANE", 3);
    for (int x = 66; x < 66 + 144; ++x) c.set(x, 34);
    c.text(90, 40, "LED LIGHT SOURCE", 1);
    c.text(120, 52, "control pod", 1);
    return c.bytes;
}

// Height of the hump by distance from its middle column.
constexpr int kHumpHeight[12] = {24, 23, 21, 18, 15, 12, 9, 6, 4, 3, 2, 1};

constexpr std::array<std::uint8_t, 69> build_icon() {
    std::array<std::uint8_t, 69> icon{};
    for (int col = 0; col < 23; ++col) {
        const int d = col < 11 ? 11 - col : col - 11;
        for (int r = 0; r < kHumpHeight[d]; ++r) {
            const int page_from_top = 2 - r / 8;
            icon[static_cast<std::size_t>(page_from_top * 23 + col)] |=
                static_cast<std::uint8_t>(1u << (r % 8));
        }
    }
    return icon;
}

constexpr Picture kSplash = build_splash();
constexpr std::array<std::uint8_t, 69> kAnalogueIcon = build_icon();
static_assert(kAnalogueIcon[11] == 0xFF && kAnalogueIcon[0] == 0 && kAnalogueIcon[46] == 0x01,
              "the hump is 24 pixels high in its middle column and 1 at its edges");

} // namespace

const std::uint8_t* const Splash = kSplash.data();
const std::uint8_t* const AnalogueIcon = kAnalogueIcon.data();

} // namespace pod7k
