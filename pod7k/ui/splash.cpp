// The pictures of the pod's display, generated when the image is compiled:
// the splash (a lamp with its rays beside the maker's name, in a rounded
// frame) and the hump drawn for a channel under analogue control.
#include <array>
#include <cstddef>
#include <cstdint>

#include "pod7k/ui/screens.hpp"
#include "pod_common/canvas.hpp"

namespace pod7k {

namespace {

constexpr int kW = Variant::kWidth;
constexpr int kH = Variant::kHeight;
using Picture = std::array<std::uint8_t, kW * kH / 8>;

constexpr Picture build_splash() {
    pod::Canvas<kW, kH> c;
    c.frame();
    c.lamp(32, 32, 42, 11, 20);
    c.text(66, 6, "QUORVANE", 3);
    c.hline(66, 66 + 144, 34);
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
