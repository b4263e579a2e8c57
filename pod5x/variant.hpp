// What makes this pod the three-channel one: its display, its identity, its
// tick and its scan intervals. The shared pod code reads its sizes from here.
#pragma once
#include <cstdint>

#include "pod_common/pod_variant.hpp"

namespace pod5x {

struct Variant {
    static constexpr int kWidth = 128; // pixels, one controller chip
    static constexpr int kHeight = 64;
    static constexpr int kChips = 1;
    static constexpr std::uint16_t tick_time = 5;                // ms
    static constexpr std::uint16_t button_scan_interval = 10;    // ms
    static constexpr std::uint16_t display_update_interval = 10; // ms
    static constexpr int get_Major_Number() { return 1; }
    static constexpr int get_Minor_Number() { return 1; }
    static constexpr int get_Build_Number() { return 15; }
    // 0: this build; 1 and 2 are the two editions' builds.
    static constexpr std::uint8_t OEM_version = 0;
};
static_assert(pod::PodVariant<Variant>, "the variant states what the shared pod code reads");

} // namespace pod5x
