// What makes this pod the four-channel one: its display, its identity and
// its tick. The shared pod code reads its sizes from here.
#pragma once
#include <cstdint>

#include "pod_common/pod_variant.hpp"

namespace pod7k {

struct Variant {
    static constexpr int kWidth = 240; // pixels
    static constexpr int kHeight = 64;
    static constexpr int kChips = 2; // controller chips side by side
    static constexpr int kChipColumns = kWidth / kChips;
    static constexpr int kLeftChipColumnOffset = 12; // where the glass starts in the left chip
    static constexpr const char* kModel = "qV-7160";
    static constexpr const char* kPodFW = "1.0.";
    static constexpr int getBuildNumber() { return 655; }
    static constexpr std::uint16_t kMsPerTick = 1;
    static constexpr int kBarCol[4] = {120, 149, 176, 203};
    static constexpr int kBarCols = 23;
};
static_assert(pod::PodVariant<Variant>, "the variant states what the shared pod code reads");

} // namespace pod7k
