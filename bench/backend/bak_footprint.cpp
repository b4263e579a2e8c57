// The RAM of one backend module instance: as built here, and as the chip
// would have it, with the four task stacks at the chip's 2048 bytes instead
// of the host's scaled ones, and the reset stack at the same size. The
// layout is the host's (8-byte pointers, the host kernel's task records), so
// the chip figure is an upper estimate. Printed, never asserted.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "footprint_report.hpp"

#include "backend/backend.hpp"

namespace {

using backend::Backend;
using backend::TaskSlot;

using bench::Part;
using bench::print_kib;

#define BAK_MEMBER(m)                                                                              \
    Part { #m, sizeof(Backend::m) }

constexpr std::size_t kChipStackBytes = TaskSlot::kChipWords * 4; // 32-bit words
constexpr std::size_t kHostStackBytes = sizeof(TaskSlot::stack);
constexpr std::size_t kSlots = 4; // Ticker, IRQ_Lower, Comms, LED
constexpr std::size_t kChipRam = 32 * 1024;
constexpr std::size_t kGoal = 24 * 1024;
static_assert(sizeof(TaskSlot) == sizeof(board::CTL_TASK_t) + kHostStackBytes,
              "a slot is its task record and its stack");

} // namespace

int main() {
    const std::size_t host = sizeof(Backend);
    const std::size_t stacks_host = kSlots * kHostStackBytes;
    const std::size_t stacks_chip = kSlots * kChipStackBytes;
    const std::size_t chip = host - stacks_host + stacks_chip;
    // The main task runs on the reset stack, which the linker places outside the instance.
    const std::size_t with_reset = chip + kChipStackBytes;

    std::printf("backend module instance\n");
    print_kib("sizeof(Backend) on the host", host);
    std::printf("  task slots: %zu, stack %u words each (chip %u words)\n", kSlots,
                TaskSlot::kWords, TaskSlot::kChipWords);
    print_kib("  host stacks in it", stacks_host);
    print_kib("  chip stacks instead", stacks_chip);
    print_kib("chip-equivalent instance + stacks", chip);
    print_kib("  with the reset (main) stack at 2048 bytes too", with_reset);
    print_kib("goal", kGoal);
    std::printf("  %s the goal by %td bytes; the chip has %zu KiB\n",
                with_reset <= kGoal ? "within" : "OVER",
                static_cast<std::ptrdiff_t>(kGoal) - static_cast<std::ptrdiff_t>(with_reset),
                kChipRam / 1024);

    std::vector<Part> parts = {
        BAK_MEMBER(hw),
        BAK_MEMBER(link),
        BAK_MEMBER(cmds),
        BAK_MEMBER(led),
        BAK_MEMBER(meas),
        BAK_MEMBER(ttl),
        BAK_MEMBER(ticker),
        BAK_MEMBER(main_task),
        BAK_MEMBER(comms_line),
        Part{"task slots (chip stacks + task records)",
             kSlots * (kChipStackBytes + sizeof(board::CTL_TASK_t))},
    };
    bench::print_parts(parts, chip);

    std::printf("\ninside the biggest\n");
    print_kib("led: the two DAC tables", 2 * backend::kTableSize * sizeof(std::uint16_t));
    print_kib("link: the stream's two rings", 2 * backend::Link::kStreamSize);
    print_kib("link: the stream record", sizeof(velk::stream_io));
    print_kib("one task record (host kernel)", sizeof(board::CTL_TASK_t));
    return 0;
}
