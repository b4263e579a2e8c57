// How deep each guarded task of an instrument has used its stack: every
// stack array is filled with 0xCD and framed by guard words when its task
// starts, and grows down, so the untouched fill at its low end is what was
// never used.
#pragma once
#include <string>
#include <vector>

#include "control/instrument.hpp"

namespace sim {

struct StackUse {
    std::string mcu;
    std::string task;
    unsigned used_words = 0;
    unsigned size_words = 0;
    bool guards_intact = true;
};

// The guarded tasks of every running MCU (the reset fiber's host stack has
// neither fill nor guards and is left out).
std::vector<StackUse> stack_use(const Instrument& instrument);

} // namespace sim
