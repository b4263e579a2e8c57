// The pods' footprint benchmarks: stacks as the host scales them and as the
// chip has them, and the components printed biggest first with what is left
// over as padding and small fields.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "velk/task_slot.hpp"

namespace pod_bench {

struct Part {
    const char* name;
    std::size_t bytes;
};

template <unsigned W>
constexpr std::size_t host_stack() {
    return sizeof(velk::TaskSlot<W>::stack);
}
template <unsigned W>
constexpr std::size_t chip_stack() {
    return W * 4; // 32-bit words, the two guards among them
}

inline void print_kib(const char* label, std::size_t bytes) {
    std::printf("%-48s %8zu bytes  %7.2f KiB\n", label, bytes, static_cast<double>(bytes) / 1024.0);
}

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
    std::printf("\ninside the biggest\n");
}

} // namespace pod_bench
