// The RAM of one controller7k instance: as built here, and as the chip would
// have it, with the stacks at the chip's size instead of the host's scaled
// ones. Also the components one by one, biggest first, so it shows where the
// RAM goes. The layout is the host's (8-byte pointers, the host kernel's task
// records), so the chip figure is an upper estimate.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "footprint_report.hpp"

#include "c7k_stored_layout.hpp"
#include "controller7k.hpp"

namespace {

using controller7k::Controller7k;
using controller7k::TaskSlot;

using bench::Part;
using bench::print_kib;

#define C7K_MEMBER(m)                                                                              \
    Part { #m, sizeof(Controller7k::m) }

constexpr std::size_t kChipStackBytes = TaskSlot::kChipWords * 4; // 32-bit words
constexpr std::size_t kHostStackBytes = sizeof(TaskSlot::stack);
// Ticker, Housekeeping, IRQ_Lower, SPI, Comms, Backend and the four motor tasks.
constexpr std::size_t kSlots = 6 + std::size(decltype(Controller7k::Motor_task){});
static_assert(sizeof(TaskSlot) == sizeof(board::CTL_TASK_t) + kHostStackBytes,
              "a slot is its task record and its stack");

} // namespace

int main() {
    const std::size_t host = sizeof(Controller7k);
    const std::size_t stacks_host = kSlots * kHostStackBytes;
    const std::size_t stacks_chip = kSlots * kChipStackBytes;
    const std::size_t chip = host - stacks_host + stacks_chip;

    std::printf("controller7k instance\n");
    print_kib("sizeof(Controller7k) on the host", host);
    std::printf("  task slots: %zu, stack %u words each (chip %u words)\n", kSlots,
                TaskSlot::kWords, TaskSlot::kChipWords);
    print_kib("  host stacks in it", stacks_host);
    print_kib("  chip stacks instead", stacks_chip);
    print_kib("chip-equivalent instance + stacks", chip);
    // The main task runs on the reset stack, which the linker places outside the instance.
    print_kib("  with the reset stack at the same size too", chip + kChipStackBytes);
    print_kib("budget", 64 * 1024);
    std::printf("  %s budget by %zd bytes\n", chip <= 64 * 1024 ? "within" : "OVER",
                static_cast<std::ptrdiff_t>(64 * 1024) - static_cast<std::ptrdiff_t>(chip));

    std::vector<Part> parts = {
        C7K_MEMBER(hw),
        C7K_MEMBER(diag),
        C7K_MEMBER(ports),
        C7K_MEMBER(comms),
        C7K_MEMBER(chans),
        C7K_MEMBER(reports),
        C7K_MEMBER(settings),
        C7K_MEMBER(nv),
        C7K_MEMBER(motors),
        C7K_MEMBER(module_link),
        C7K_MEMBER(ticker),
        C7K_MEMBER(hk),
        C7K_MEMBER(usb),
        C7K_MEMBER(main_task),
        Part{"task slots (chip stacks + task records)",
             kSlots * (kChipStackBytes + sizeof(board::CTL_TASK_t))},
    };
    bench::print_parts(parts, chip);

    std::printf("\ninside the biggest\n");
    print_kib("usb: the two IN rings", 2 * controller7k::APP_RX_DATA_SIZE);
    print_kib("ports: 8 streams' rings", 6 * 512 + 5 * 512 + 1024 + 4 * 512);
    print_kib("ports: 8 stream records", 8 * sizeof(velk::stream_io));
    print_kib("diag: syslog ring", controller7k::Diag::kSyslogSize);
    print_kib("nv: Sys_Data", sizeof(controller7k::SysData));
    print_kib("nv: Usr_Data", sizeof(controller7k::UsrData));
    print_kib("nv: Usage_Data", sizeof(controller7k::UsageData));
    print_kib("one task record (host kernel)", sizeof(board::CTL_TASK_t));
    return 0;
}
