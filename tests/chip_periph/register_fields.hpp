// Reading one field of a register block in memory, as the tests look at what
// a driver wrote.
#pragma once
#include <cstdint>

namespace chip_test {

inline std::uint32_t field(std::uint32_t reg, unsigned index, unsigned width) {
    return (reg >> (index * width)) & ((1u << width) - 1u);
}

// Counts the calls of an attached interrupt handler.
struct HandlerCount {
    int calls = 0;
    static void handler(void* self) { ++static_cast<HandlerCount*>(self)->calls; }
};

} // namespace chip_test
