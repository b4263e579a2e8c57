// A level bar of the pods' screens with its number: the bar from page 1 up
// to height level x scale / 100 + 1, and the level as "%3d" centred on the
// bar just above its top.
#pragma once
#include <cstdio>

#include "pod_common/frame_buffer.hpp"

namespace pod {

struct BarPlace {
    int col;    // leftmost column
    int cols;   // width
    int centre; // where its number and label are centred
};

constexpr BarStyle bar_style(bool on, bool selected) {
    return on ? BarStyle::solid : selected ? BarStyle::striped : BarStyle::outline;
}

constexpr int bar_height(int level, int scale) { return level * scale / 100 + 1; }

template <class Frame>
void draw_level_bar(Frame& frame, const BarPlace& at, int level, int scale, BarStyle style,
                    int top_page) {
    const int h = bar_height(level, scale);
    frame.bar(at.col, at.cols, h, style, top_page);
    char number[8];
    std::snprintf(number, sizeof number, "%3d", level);
    frame.puts_centred(h + 9, at.centre, number, false);
}

} // namespace pod
