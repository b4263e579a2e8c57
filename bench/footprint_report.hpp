// Printing an image's RAM footprint: a figure a line, and the components of
// an instance biggest first, with what the list leaves out.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace bench {

struct Part {
    const char* name;
    std::size_t bytes;
};

inline void print_kib(const char* label, std::size_t bytes) {
    std::printf("%-48s %8zu bytes  %7.2f KiB\n", label, bytes, static_cast<double>(bytes) / 1024.0);
}

// `total` is the instance's chip-equivalent size the parts add up to.
inline void print_parts(std::vector<Part> parts, std::size_t total) {
    std::sort(parts.begin(), parts.end(),
              [](const Part& a, const Part& b) { return a.bytes > b.bytes; });
    std::size_t listed = 0;
    std::printf("\ncomponents, chip-equivalent, biggest first\n");
    for (const Part& p : parts) {
        print_kib(p.name, p.bytes);
        listed += p.bytes;
    }
    print_kib("(padding and the small fields)", total - listed);
}

} // namespace bench
