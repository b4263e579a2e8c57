/*
 * Walks the tasks of each running kernel and measures, from the fill left in its stack, how deep
 * each one has gone.
 */
#include "stack_use.hpp"

#include "velk/task_slot.hpp"

namespace sim {

namespace {

constexpr unsigned kFill = 0xCDCDCDCDu;

// Reads a stack other fibers own; the sanitizer's marks on their frames
// say nothing about this look.
__attribute__((no_sanitize("address"))) StackUse measure(const board::CTL_TASK_t& t) {
    const auto* words = static_cast<const unsigned*>(t.stack_bottom);
    const auto n = static_cast<unsigned>(t.stack_bytes / sizeof(unsigned));
    StackUse s;
    s.task = t.name != nullptr ? t.name : "?";
    s.size_words = n;
    // The guard words lie just outside the n counted words, at index -1 and index n.
    s.guards_intact = words[-1] == velk::kStackGuard && words[n] == velk::kStackGuard;
    // Counted from the low end up to the first changed word: with n = 1024 and 1000 words still
    // filled, 24 were used.
    unsigned untouched = 0;
    while (untouched < n && words[untouched] == kFill) ++untouched;
    s.used_words = n - untouched;
    return s;
}

} // namespace

std::vector<StackUse> stack_use(const Instrument& instrument) {
    std::vector<StackUse> out;
    for (const auto& [mcu, kernel] : instrument.kernels())
        kernel->for_each_task([&, &mcu = mcu, &kernel = kernel](const board::CTL_TASK_t& t) {
            // Must come before measure, which reads one word either side of the stack.
            if (t.stack_bottom == nullptr || t.stack_bottom == kernel->boot_stack()) return;
            StackUse s = measure(t);
            s.mcu = mcu;
            out.push_back(std::move(s));
        });
    return out;
}

} // namespace sim
