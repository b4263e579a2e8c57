// The RAM of one pod7k instance: as built here, and as the chip would have
// it, with the stacks at the chip's word counts instead of the host's scaled
// ones; and the components one by one, biggest first. The layout is the
// host's (8-byte pointers, the host kernel's task records), so the chip
// figure is an upper estimate.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "footprint_report.hpp"

#include "pod7k/pod7k.hpp"
#include "velk/task_slot.hpp"

namespace {

using pod7k::Pod7k;

using bench::chip_stack;
using bench::host_stack;
using bench::Part;
using bench::print_kib;

#define POD_MEMBER(m)                                                                              \
    Part { #m, sizeof(Pod7k::m) }

} // namespace

int main() {
    const std::size_t host = sizeof(Pod7k);
    const std::size_t stacks_host =
        2 * host_stack<velk::TaskSlot<258>>() + 3 * host_stack<velk::TaskSlot<130>>();
    const std::size_t stacks_chip =
        2 * chip_stack<velk::TaskSlot<258>>() + 3 * chip_stack<velk::TaskSlot<130>>();
    const std::size_t chip = host - stacks_host + stacks_chip;

    std::printf("pod7k instance\n");
    print_kib("sizeof(Pod7k) on the host", host);
    std::printf("  tasks: IRQ-Lower and Main CPU comms 256 words, Ticker, Display, Buttons 128,\n"
                "  each between two guard words\n");
    print_kib("  host stacks in it", stacks_host);
    print_kib("  chip stacks instead", stacks_chip);
    print_kib("chip-equivalent instance + stacks", chip);
    print_kib("  with the reset stack of 256 words too", chip + 256 * 4);
    print_kib("STM32F2 RAM (128 KiB)", 128 * 1024);

    std::vector<Part> parts = {
        POD_MEMBER(hw),
        POD_MEMBER(link),
        POD_MEMBER(client),
        POD_MEMBER(buttons),
        POD_MEMBER(display),
        POD_MEMBER(screens),
        POD_MEMBER(ticker),
        POD_MEMBER(main_task),
        POD_MEMBER(Main_CPU_Buffer),
        Part{"task slots (chip stacks + task records)",
             stacks_chip + 5 * sizeof(board::CTL_TASK_t)},
    };
    bench::print_parts(parts, chip);
    std::printf("\ninside the biggest\n");
    print_kib("link: stream rings 1024 + 1024, interrupt ring", 2048 + 256);
    print_kib("display: frame buffer", sizeof(pod7k::Frame::Display_Planes));
    print_kib("buttons: key states", sizeof(pod7k::Buttons::Button_vars));
    print_kib("one task record (host kernel)", sizeof(board::CTL_TASK_t));
    return 0;
}
