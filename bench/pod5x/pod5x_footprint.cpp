// The RAM of one pod5x instance: as built here, and as the chip would have
// it, with the stacks at the chip's word counts instead of the host's scaled
// ones, against the chip's 20 KiB; and the components one by one, biggest
// first. The layout is the host's (8-byte pointers, the host kernel's task
// records), so the chip figure is an upper estimate.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "footprint_report.hpp"

#include "pod5x/pod5x.hpp"
#include "velk/task_slot.hpp"

namespace {

using pod5x::Pod5x;

using bench::chip_stack;
using bench::host_stack;
using bench::Part;
using bench::print_kib;

#define POD_MEMBER(m)                                                                              \
    Part { #m, sizeof(Pod5x::m) }

} // namespace

int main() {
    constexpr std::size_t kChipRam = 20 * 1024;
    constexpr std::size_t kResetStackWords = 256; // the main task's start-up stack
    const std::size_t host = sizeof(Pod5x);
    const std::size_t stacks_host = 2 * host_stack<velk::TaskSlot<130>>();
    const std::size_t stacks_chip = 2 * chip_stack<velk::TaskSlot<130>>();
    const std::size_t chip = host - stacks_host + stacks_chip;
    const std::size_t with_reset_stack = chip + kResetStackWords * 4;

    std::printf("pod5x instance\n");
    print_kib("sizeof(Pod5x) on the host", host);
    std::printf("  tasks: Ticker and Main CPU comms, 128 words each between two guard words\n");
    print_kib("  host stacks in it", stacks_host);
    print_kib("  chip stacks instead", stacks_chip);
    print_kib("chip-equivalent instance + stacks", chip);
    print_kib("  with the reset stack of 256 words too", with_reset_stack);
    print_kib("chip RAM (20 KiB)", kChipRam);
    print_kib("left for the kernel's own records and the C library", kChipRam - with_reset_stack);
    std::printf("fits: %s (%.0f %% of the RAM)\n", with_reset_stack <= kChipRam ? "yes" : "NO",
                100.0 * static_cast<double>(with_reset_stack) / kChipRam);

    std::vector<Part> parts = {
        POD_MEMBER(hw),
        POD_MEMBER(link),
        POD_MEMBER(client),
        POD_MEMBER(keys),
        POD_MEMBER(display),
        POD_MEMBER(screens),
        POD_MEMBER(ticker),
        POD_MEMBER(main_task),
        Part{"task slots (chip stacks + task records)",
             stacks_chip + 2 * sizeof(board::CTL_TASK_t)},
    };
    bench::print_parts(parts, chip);
    std::printf("\ninside the biggest\n");
    print_kib("link: receive, transmit and DMA buffers", 3 * 256);
    print_kib("display: frame buffer", sizeof(pod5x::Frame::Display_Planes));
    print_kib("mirror: the four channel records", sizeof(pod5x::Client::Channel_data));
    print_kib("one task record (host kernel)", sizeof(board::CTL_TASK_t));
    return 0;
}
